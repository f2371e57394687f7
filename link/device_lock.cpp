#include "link/device_lock.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

DeviceLock::~DeviceLock() {
    Release();
}

bool DeviceLock::Take(const QString& path) {
    Release();
#ifdef Q_OS_UNIX
    // An open of its own, which changes nothing on the line: the lock belongs to this open of
    // the device and goes with its close, also when the program ends in any way.
    const int handle =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return true;
    int result;
    do
        result = ::flock(handle, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(handle);
        return !held;
    }
    FHandle = handle;
#else
    Q_UNUSED(path);
#endif
    return true;
}

void DeviceLock::Release() {
#ifdef Q_OS_UNIX
    if (FHandle >= 0)
        ::close(FHandle);
#endif
    FHandle = -1;
}

bool DeviceLock::Covers(const QString& path) const {
#ifdef Q_OS_UNIX
    struct stat held {};
    struct stat named {};
    return FHandle >= 0 && ::fstat(FHandle, &held) == 0 &&
           ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
           held.st_rdev == named.st_rdev;
#else
    Q_UNUSED(path);
    return false;
#endif
}
