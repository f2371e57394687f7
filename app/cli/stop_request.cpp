#include "app/cli/stop_request.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t Interrupted = 0;
std::atomic<bool> StopLine{false};

extern "C" void AskToStop(int signal) {
    // Some systems take the handler away once it has been called.
    std::signal(signal, AskToStop);
    if (Interrupted == 0) {
        Interrupted = 1;
        return;
    }
    // The second one interrupts the unit in hand, as a script's SIGTERM does.
    std::raise(SIGTERM);
}
} // namespace

StopRequest::StopRequest() {
    Interrupted = 0;
    std::signal(SIGINT, AskToStop);
}

StopRequest::~StopRequest() {
    std::signal(SIGINT, SIG_DFL);
}

void StopRequest::WatchInput() {
    // Left blocked in its read at the program's end, which ends it.
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "stop" || line == "stop\r") {
                StopLine = true;
                return;
            }
        }
    }).detach();
}

bool StopRequest::Requested() const {
    return Interrupted != 0 || StopLine;
}
