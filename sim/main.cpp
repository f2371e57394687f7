// transceiver-sim: a simulated MERO/KOVI transceiver unit on a pseudo-terminal or a
// real serial device.
#include "options.h"
#include "unit_server.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>

namespace {

// Everything that can throw here, such as making the line or the server, is left to main, which
// turns it into exit code 1. A normal end by signal returns 0.
int serve(const sim::ProgramOptions& options) {
    // Blocked before any thread starts, so that only the sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Without this, a write to a closed pipe, for example after the reader of stdout has gone,
    // would end the process before the server is stopped.
    std::signal(SIGPIPE, SIG_IGN);

    auto line = options.device.empty()
                    ? sim::makeOwnPseudoTerminalLine(
                          {options.linkPath, options.replugLinkPath, options.adapterLinkPath})
                    : sim::makeDeviceLine(options.device, options.unit.baud);
    // Read before the move below, which leaves line empty.
    const std::string where = line->where();

    sim::UnitServer server(std::move(line), options.unit, options.serve);
    server.start();
    // Printed once the server has started, so a script that waits for this first line can open the
    // path at once. The flush matters because stdout into a pipe is buffered, and the thread then
    // sleeps in sigwait.
    std::printf("%s\n", where.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "transceiver-sim: unit %s at %d baud, version %s, on %s\n",
                 options.unit.address.c_str(), options.unit.baud, options.unit.version.c_str(),
                 where.c_str());

    int signal = 0;
    // A stop signal that came in since the mask was set is still pending and ends the wait at
    // once.
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    // The error is tested before help and version, so a faulty command line gives exit code 2 even
    // when --help is on it.
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "transceiver-sim: %s\nTry transceiver-sim --help.\n",
                     parsed.error.c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(sim::usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::fputs(sim::versionText().c_str(), stdout);
        return 0;
    }
    if (!parsed.options.device.empty() && !parsed.options.linkPath.empty()) {
        std::fprintf(stderr, "transceiver-sim: --link goes with a pseudo-terminal only\n");
        return 2;
    }
    if (!parsed.options.device.empty() &&
        (!parsed.options.replugLinkPath.empty() || !parsed.options.adapterLinkPath.empty())) {
        std::fprintf(stderr, "transceiver-sim: --replug-link and --adapter-link go with a "
                             "pseudo-terminal only\n");
        return 2;
    }
    try {
        return serve(parsed.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "transceiver-sim: %s\n", e.what());
        return 1;
    }
}
