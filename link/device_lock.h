#pragma once
// One device, one program: an open serial device is locked against every other open of it,
// whatever name that open used (a link, a name under /dev/serial/by-id, the device itself) and
// also for root. Qt's own lock file is named after the port name and its exclusive mode does not
// hold root back; an advisory lock on the open file is taken by the device itself.

// Locks the open device behind the native handle. False when another open of the same device
// holds the lock. Where there is no such lock (Windows: a COM port opens only once anyway) or the
// system offers none for this device, the open stands as it is and this gives true.
bool LockOpenDevice(long long handle);
