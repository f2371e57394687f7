#include "link/device_lock.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/file.h>
#endif

bool LockOpenDevice(long long handle) {
#ifdef Q_OS_UNIX
    // The lock belongs to this open of the device and goes with its close, also when the
    // program ends in any way.
    int result;
    do
        result = ::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 || errno != EWOULDBLOCK;
#else
    Q_UNUSED(handle);
    return true;
#endif
}
