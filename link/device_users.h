#pragma once
// Other programs that have a serial device open without its lock (a modem manager, a terminal
// program): they take the unit's replies or upset the line, so a technician is told their
// names before the upload starts. Read from the system's process table where there is one
// (/proc on Linux); elsewhere none are found.
#include <QList>
#include <QString>

struct DeviceUser {
    QString Name; // the program's name, as the system lists it
    qint64 Pid = 0;
    bool operator==(const DeviceUser&) const = default;
};

// The processes other than this one with the device at `path` (or the device a link leads to)
// open.
QList<DeviceUser> OtherUsersOf(const QString& path);

// "minicom (pid 1234), ModemManager (pid 567)"
QString DeviceUsersText(const QList<DeviceUser>& users);
