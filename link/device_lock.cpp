#include "link/device_lock.h"

#include <QFile>
#include <QIODevice>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

DeviceLock::~DeviceLock() {
    Release();
}

bool DeviceLock::Take(const QString& path, QIODevice& port) {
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
    FClosing = QObject::connect(&port, &QIODevice::aboutToClose, [this] { Release(); });
#else
    Q_UNUSED(path);
    Q_UNUSED(port);
#endif
    return true;
}

void DeviceLock::Release() {
    QObject::disconnect(FClosing);
#ifdef Q_OS_UNIX
    if (FHandle >= 0)
        ::close(FHandle);
#endif
    FHandle = -1;
}
