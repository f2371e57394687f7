/*
 * Finds the processes that hold a device by comparing the link targets of their open descriptors
 * under /proc with the device's resolved path, then turns the matches into one line of text.
 */
#include "link/device_users.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

QList<DeviceUser> OtherUsersOf(const QString& path) {
    QList<DeviceUser> users;
#ifdef Q_OS_LINUX
    // Descriptor links name the real device, so an unresolved link would match nothing; a path
    // that does not exist gives an empty string.
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return users;
    const qint64 own = QCoreApplication::applicationPid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Names such as "self" or "sys" fail the conversion and are skipped.
        if (!number || pid == own)
            continue;
        // A process of another user, or one that has ended meanwhile, is not readable: the
        // system then tells nothing of it.
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        // Without QDir::System the listing leaves out descriptors that lead to device files.
        const QStringList handles = fds.entryList(QDir::AllEntries | QDir::System);
        // Stops at the first match, so a process with two handles is listed once.
        const bool holds = std::any_of(handles.begin(), handles.end(), [&](const QString& fd) {
            return QFileInfo(fds.filePath(fd)).symLinkTarget() == device;
        });
        if (!holds)
            continue;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        const QString name = comm.open(QIODevice::ReadOnly)
                                 ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                 : QString();
        users.append({name.isEmpty() ? QStringLiteral("a program") : name, pid});
    }
#else
    Q_UNUSED(path);
#endif
    return users;
}

QString DeviceUsersText(const QList<DeviceUser>& users) {
    QStringList parts;
    for (const DeviceUser& user : users)
        parts << QStringLiteral("%1 (pid %2)").arg(user.Name).arg(user.Pid);
    return parts.join(QStringLiteral(", "));
}
