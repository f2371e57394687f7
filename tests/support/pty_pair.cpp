/*
 * Opens a pseudo-terminal and plays the device at its master end, while the program under test
 * opens the slave path as a serial line. The master is non-blocking, so waiting is done with poll
 * and is bounded by the callers' limits or a fixed one.
 */
#include "support/pty_pair.h"

#include <QElapsedTimer>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FMaster < 0)
        return;
    if (grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) {
        ::close(FMaster);
        // Marks the pair as not open, so the destructor does not close the descriptor a second
        // time.
        FMaster = -1;
        return;
    }
    FSlavePath = QString::fromLocal8Bit(ptsname(FMaster));
    // Raw on the master side too, so that nothing is echoed or translated.
    termios tio{};
    if (tcgetattr(FMaster, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(FMaster, TCSANOW, &tio);
    }
}

PtyPair::~PtyPair() {
    if (FMaster >= 0)
        ::close(FMaster);
}

// A full buffer can take part of the bytes or none, so the rest is retried; what is left after
// five seconds is dropped without notice.
void PtyPair::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    QElapsedTimer clock;
    clock.start();
    while (done < bytes.size() && clock.elapsed() < 5000) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else {
            pollfd p{FMaster, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
}

// Waits timeoutMs for the first bytes, then quietMs after each chunk. Read(0, 0) takes what is
// there without waiting.
QByteArray PtyPair::Read(int timeoutMs, int quietMs) {
    QByteArray got;
    int wait = timeoutMs;
    for (;;) {
        pollfd p{FMaster, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r <= 0 || !(p.revents & POLLIN))
            break;
        char buffer[512];
        const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
        wait = quietMs;
    }
    return got;
}

// Can return more than count, since a chunk is kept whole. Unlike in Read, a hangup does not end
// the wait.
QByteArray PtyPair::ReadCount(int count, int timeoutMs) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count && clock.elapsed() < timeoutMs) {
        pollfd p{FMaster, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        char buffer[512];
        const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, n);
    }
    return got;
}

// Both ends share one set of terminal settings, so this sees the speed the program set on the
// slave. 0 means a failure or an unlisted speed.
int PtyPair::LineRate() const {
    termios tio{};
    if (tcgetattr(FMaster, &tio) != 0)
        return 0;
    switch (cfgetispeed(&tio)) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B300:
        return 300;
    case B600:
        return 600;
    default:
        return 0;
    }
}
