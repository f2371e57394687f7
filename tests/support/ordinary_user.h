#pragma once
// While it lives, the test process is an ordinary user ("nobody"): a test run as root would
// otherwise pass every permission check, where a technician's program meets read-only folders and
// unreadable files. The real and effective ids both change, so that every check (the C library's
// access(), Qt's choice of a lock folder for the line) sees the same user as the opening of a file
// does; the saved id stays root, to come back. Other processes (the simulated unit) are not
// affected; for a test not run as root nothing changes, and the permissions hold for it anyway.
#include <QString>
#include <sys/types.h>
#include <vector>

class OrdinaryUser {
public:
    OrdinaryUser();
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    // Lets every user read and search `path` (a folder of the test), or use it as a line (the
    // unit's pseudo-terminal), as a technician can his own.
    static bool Share(const QString& path, bool writable = false);

    // Lets an ordinary user take the lock of the line at `device`: a lock left there by a program
    // that has ended, as root, is one that only root may clear. Empty when the line is free; else
    // what holds it.
    static QString FreeLineLock(const QString& device);

private:
    bool FWasRoot;
    std::vector<gid_t> FGroups;
};
