#pragma once
// SIGINT and SIGTERM (Ctrl-C, a script's kill) turned into a call from the event loop, so that
// the run can say what it leaves behind before it ends instead of dying in the middle of a tick.
// Another signal that stops a process ends it as before once this object is gone.
#include <QObject>
#include <functional>
#include <memory>

class StopSignals : public QObject {
public:
    // SIGTERM, and SIGINT unless `interrupt` is false (another part of the program has it).
    explicit StopSignals(bool interrupt = true);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Called from the event loop with the signal's name ("SIGINT", "SIGTERM"), once per signal.
    std::function<void(const QString&)> OnSignal;

private:
    struct Watch;
    std::unique_ptr<Watch> FWatch;
};
