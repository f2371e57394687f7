#include "app/cli/stop_signals.h"

#include <QString>
#include <csignal>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The handler only writes the signal's number into a pipe; the notifier on its other end reads
// it in the event loop. One process has one set of handlers, so the pipe is the process's.
namespace {
int PipeEnds[2] = {-1, -1};

extern "C" void WriteSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(PipeEnds[1], &byte, 1);
    errno = saved;
}
} // namespace

struct StopSignals::Watch {
    std::unique_ptr<QSocketNotifier> Notifier;
    bool Interrupt = true;
    struct sigaction OldInt {};
    struct sigaction OldTerm {};
};

StopSignals::StopSignals(bool interrupt) : FWatch(std::make_unique<Watch>()) {
    FWatch->Interrupt = interrupt;
    if (PipeEnds[0] < 0) {
        if (pipe(PipeEnds) != 0)
            return; // signals then end the process as they always have
        for (const int end : PipeEnds)
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        for (const int end : PipeEnds)
            fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    FWatch->Notifier = std::make_unique<QSocketNotifier>(PipeEnds[0], QSocketNotifier::Read);
    QObject::connect(FWatch->Notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (read(PipeEnds[0], &byte, 1) == 1) {
            if (OnSignal)
                OnSignal(byte == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
        }
    });
    struct sigaction action {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (interrupt)
        sigaction(SIGINT, &action, &FWatch->OldInt);
    sigaction(SIGTERM, &action, &FWatch->OldTerm);
}

StopSignals::~StopSignals() {
    if (!FWatch->Notifier)
        return;
    if (FWatch->Interrupt)
        sigaction(SIGINT, &FWatch->OldInt, nullptr);
    sigaction(SIGTERM, &FWatch->OldTerm, nullptr);
}

#else
#include <QTimer>

// Elsewhere the C library's signal() with a flag that a timer looks at.
namespace {
volatile std::sig_atomic_t Raised = 0;

extern "C" void NoteSignal(int number) {
    Raised = number;
    std::signal(number, NoteSignal);
}
} // namespace

struct StopSignals::Watch {
    QTimer Poll;
    bool Interrupt = true;
};

StopSignals::StopSignals(bool interrupt) : FWatch(std::make_unique<Watch>()) {
    FWatch->Interrupt = interrupt;
    if (interrupt)
        std::signal(SIGINT, NoteSignal);
    std::signal(SIGTERM, NoteSignal);
    FWatch->Poll.setInterval(50);
    QObject::connect(&FWatch->Poll, &QTimer::timeout, this, [this] {
        const int number = Raised;
        if (number == 0)
            return;
        Raised = 0;
        if (OnSignal)
            OnSignal(number == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
    });
    FWatch->Poll.start();
}

StopSignals::~StopSignals() {
    if (FWatch->Interrupt)
        std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}
#endif
