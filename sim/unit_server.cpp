/*
 * Runs the line server on a thread of its own; a joinable thread_ is what marks it as running, so
 * repeated start() or stop() calls do nothing.
 */
#include "unit_server.h"

namespace sim {

UnitServer::UnitServer(std::unique_ptr<LineEndpoint> line, UnitOptions unit, ServeOptions serve)
    : server_(std::move(line), std::move(unit), std::move(serve)) {}

UnitServer::UnitServer(const PseudoTerminal& pty, UnitOptions unit, ServeOptions serve)
    : UnitServer(makePseudoTerminalLine(pty.masterFd(), pty.slavePath()), std::move(unit),
                 std::move(serve)) {}

UnitServer::~UnitServer() {
    stop();
}

void UnitServer::start() {
    if (thread_.joinable()) {
        return;
    }
    // Cleared before the thread exists, so a stop() that follows at once is not wiped out.
    server_.clearStop();
    thread_ = std::thread([this] { server_.run(); });
}

void UnitServer::stop() {
    if (!thread_.joinable()) {
        return;
    }
    server_.requestStop();
    thread_.join();
}

} // namespace sim
