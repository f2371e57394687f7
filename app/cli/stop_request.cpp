#include "app/cli/stop_request.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t Stopping = 0;

extern "C" void AskToStop(int signal) {
    Stopping = 1;
    // The next one is not caught.
    std::signal(signal, SIG_DFL);
}
} // namespace

StopRequest::StopRequest() {
    Stopping = 0;
    std::signal(SIGINT, AskToStop);
}

StopRequest::~StopRequest() {
    std::signal(SIGINT, SIG_DFL);
}

bool StopRequest::Requested() const {
    return Stopping != 0;
}
