#pragma once
// Watches the port's line for its loss, as when a USB adapter is pulled, and while it is lost
// tries the same device again about once a second at the same rate. The step engine looks once
// per tick, so that a loss is noticed within a tick and the tries keep the engine's time. A
// device that comes back under the name is taken only when it is the same adapter (its USB
// serial number, vendor and product, where the system knows them).
#include "link/port_inventory.h"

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
    // What the wait for the line's return is waiting for: "Waiting for COM1 (/dev/ttyUSB0) to
    // come back...", or why the device under the name is not taken yet.
    QString Waiting() const;

    // The device that came back answers as another unit (`why` says which): it is closed
    // again, nothing more goes to it, and the wait goes on until another device stands under
    // the name (the one there gone, or replaced).
    void Refuse(const QString& why);

    static constexpr int RetryTicks = 20; // about a second of 50 ms ticks

private:
    bool Gone(bool inUse) const;
    bool TryAgain();
    // What the system lists for the device open now, kept while it is the same name.
    void NoteAdapter();
    // The device now at the name is not the adapter the line was on.
    bool OtherAdapter(const QString& path);

    TSerialComms& FLink;
    bool FLost = false;
    QString FReason;
    int FTicksToRetry = 0;
    QString FAdapterPath; // the device name FAdapter was noted for
    SerialDeviceRecord FAdapter;
    bool FAdapterKnown = false; // the system knows it by serial number or USB ids
    QString FNotTaken;          // why the device under the name is not taken, while it is not
    // The device that answered as another unit, as it stood under the name; empty when none.
    QString DeviceNow(const QString& path);
    QString FRefused;
};
