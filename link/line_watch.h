#pragma once
// Watches the port's line for its loss, as when a USB adapter is pulled, and while it is lost
// tries the same device again about once a second at the same rate. The step engine looks once
// per tick, so that a loss is noticed within a tick and the tries keep the engine's time.
#include <QString>

class TSerialComms;

class LineWatch {
public:
    explicit LineWatch(TSerialComms& link) : FLink(link) {}

    enum class Change { None, Lost, Back };
    // One look. `inUse`: a stretch that uses the line is running, so a port that the engine
    // could not open again because its device is gone also counts as a lost line.
    Change Poll(bool inUse);
    bool Lost() const { return FLost; }
    QString Reason() const { return FReason; } // why it was lost, decided at the loss
    QString Port() const;                      // "COM1 (/dev/ttyUSB0)"

    static constexpr int RetryTicks = 20; // about a second of 50 ms ticks

private:
    bool Gone(bool inUse) const;
    bool TryAgain();

    TSerialComms& FLink;
    bool FLost = false;
    QString FReason;
    int FTicksToRetry = 0;
};
