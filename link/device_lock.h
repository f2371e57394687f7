#pragma once
// One device, one program: an open serial device is locked against every other open of it,
// whatever name that open used (a link, a name under /dev/serial/by-id, the device itself) and
// also for root. Qt's own lock file is named after the port name, and its exclusive mode does
// not hold root back; an advisory lock on the device itself does both.
#include <QString>

class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Takes the lock of the device at `path`, before the port opens it: Qt sets the line up as
    // it opens it, which must not happen under another program. False when another open of the
    // device holds the lock. A device that cannot be opened here, or offers no such lock, is
    // left to the port's own open (true); so is every device where there is no such lock
    // (Windows, where a COM port opens only once anyway). The lock is kept until Release, so
    // that the device stays ours while the port is closed and opened again.
    bool Take(const QString& path);
    void Release();
    // The lock is held on the device that `path` names now (not on one whose adapter has gone
    // and whose name another device has taken since).
    bool Covers(const QString& path) const;

private:
    int FHandle = -1;
};
