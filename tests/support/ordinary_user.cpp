/*
 * Switches the process from root to an unprivileged user for an object's lifetime, then back, with
 * helpers that prepare paths and line locks for that user. The helpers are static and need root's
 * rights for what root owns, so call them before the object is built.
 */
#include "ordinary_user.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <grp.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// The folders where Qt's serial port looks for the lock of a line, in its order.
const char* const LockFolders[] = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                   "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                   "/var/lock/lockdev", "/run/lock"};

} // namespace

OrdinaryUser::OrdinaryUser() : FWasRoot(::geteuid() == 0) {
    if (!FWasRoot)
        return;
    // The first call, with size 0, just asks for the number of groups; the second fills the list.
    FGroups.resize(std::size_t(::getgroups(0, nullptr)));
    FGroups.resize(std::size_t(::getgroups(int(FGroups.size()), FGroups.data())));
    // Groups first: they can be changed only while still root.
    if (::setgroups(1, &NoGroup) != 0 || ::setresgid(NoGroup, NoGroup, 0) != 0 ||
        ::setresuid(Nobody, Nobody, 0) != 0)
        qFatal("cannot become an ordinary user");
}

OrdinaryUser::~OrdinaryUser() {
    if (!FWasRoot)
        return;
    // The user id comes back first, through the saved id 0, because setgroups needs root's rights
    // again.
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 ||
        ::setgroups(FGroups.size(), FGroups.data()) != 0)
        qFatal("cannot become root again");
}

// Replaces the whole mode: 0555, or 0777 with writable. Without writable even the owner loses the
// right to write, which root does not notice.
bool OrdinaryUser::Share(const QString& path, bool writable) {
    QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther | QFileDevice::ExeOwner |
                                   QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (writable)
        all |= QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return QFile::setPermissions(path, all);
}

// The lock's name is the device path without "/dev/" and with slashes replaced: "/dev/pts/3" gives
// "LCK..pts_3". The first lock that cannot be taken ends the search.
QString OrdinaryUser::FreeLineLock(const QString& device) {
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace('/', '_');
    for (const char* folder : LockFolders) {
        const QString path = QString::fromLatin1(folder) + QStringLiteral("/LCK..") + name;
        if (!QFileInfo::exists(path))
            continue;
        // Taken and given back at once: a lock whose program has ended is cleared on the way.
        QLockFile lock(path);
        if (!lock.tryLock(0)) {
            qint64 pid = 0;
            QString host, program;
            lock.getLockInfo(&pid, &host, &program);
            return QStringLiteral("%1 is held by process %2 (%3)").arg(path).arg(pid).arg(program);
        }
        lock.unlock();
    }
    return {};
}
