#pragma once
// While it lives, the files this thread opens are checked as an ordinary user's ("nobody"): a test
// run as root would otherwise pass every permission check, where a technician's program meets
// read-only folders and unreadable files. Other processes (the simulated unit) are not affected;
// for a test not run as root nothing changes, and the permissions hold for it anyway.
#include <QFile>
#include <QString>
#include <sys/fsuid.h>
#include <unistd.h>

class OrdinaryUser {
public:
    OrdinaryUser() : FWasRoot(::geteuid() == 0) {
        if (FWasRoot) {
            ::setfsgid(Nobody);
            ::setfsuid(Nobody);
        }
    }
    ~OrdinaryUser() {
        if (FWasRoot) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    // Lets every user read and search `path` (a folder of the test), or use it as a line (the
    // unit's pseudo-terminal), as a technician can his own.
    static bool Share(const QString& path, bool writable = false) {
        QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther | QFileDevice::ExeOwner |
                                       QFileDevice::ExeGroup | QFileDevice::ExeOther;
        if (writable)
            all |= QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        return QFile::setPermissions(path, all);
    }

private:
    static constexpr uid_t Nobody = 65534;
    bool FWasRoot;
};
