/*
 * Gives test code the PC's end of a serial line through plain POSIX calls. What arrives is
 * gathered in one buffer, pending_, and the reading methods cut their result from its front, so
 * bytes beyond it wait for the next call. The descriptor has to be non-blocking: poll does the
 * waiting, and the read loops end when read finds nothing more. Closing drops the buffer, so input
 * from one opening does not reach the next.
 */
#include "pc_port.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A rate outside the list gives B0, which in termios is no speed but a request to hang up.
speed_t speedFor(int rate) {
    switch (rate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

} // namespace

PcPort::PcPort(QString path) : path_(std::move(path)) {}

PcPort::~PcPort() {
    close();
}

bool PcPort::open(int rate) {
    close();
    // O_NONBLOCK lets the read loops stop at EAGAIN, O_NOCTTY keeps the line from becoming the
    // controlling terminal, and O_CLOEXEC keeps it out of child processes.
    fd_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    termios settings{};
    ::tcgetattr(fd_, &settings);
    // Raw mode switches off echo, line editing and the translation of CR and LF, and sets 8 data
    // bits. The two lines after it ignore the modem lines, enable the receiver and choose one stop
    // bit, no parity and no RTS/CTS.
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS);
    cfsetispeed(&settings, speedFor(rate));
    cfsetospeed(&settings, speedFor(rate));
    if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
        close();
        return false;
    }
    return true;
}

// Works on a duplicate, so the caller keeps its own descriptor and must close it itself. Both
// share the file status flags, so the one passed in must already be non-blocking.
bool PcPort::useOpenLine(int fd) {
    close();
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return fd_ >= 0;
}

void PcPort::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // The mark for a closed port, which makes a second close harmless.
        fd_ = -1;
    }
    pending_.clear();
}

bool PcPort::reopen(int rate) {
    close();
    return open(rate);
}

// Changes the speed of the open line without closing it, so unread bytes stay. The new settings
// take effect only in the last call of the chain; a failure before it leaves the line as it was.
bool PcPort::setRate(int rate) {
    termios settings{};
    return fd_ >= 0 && ::tcgetattr(fd_, &settings) == 0 &&
           cfsetispeed(&settings, speedFor(rate)) == 0 &&
           cfsetospeed(&settings, speedFor(rate)) == 0 && ::tcsetattr(fd_, TCSANOW, &settings) == 0;
}

// Sends everything, going on after partial writes. When the line takes no more, it waits up to 100
// ms for room and tries again, with no overall time limit.
bool PcPort::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
    return fd_ >= 0;
}

// Address "0001" and command "RET?" go out as "<0001/RET?" and CR. A whole line already waiting in
// pending_ would be returned as the answer, so earlier input has to be read off first.
QByteArray PcPort::command(const QByteArray& address, const QByteArray& command, int timeoutMs) {
    write("<" + address + "/" + command + "\r");
    return readLine(timeoutMs);
}

// Waits only for the first bytes, then takes all that is there without waiting again. The callers
// repeat it with the time they have left.
void PcPort::readInto(int waitMs) {
    if (fd_ < 0) {
        return;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        pending_.append(buffer, n);
    }
}

// The line comes back with its LF. On a timeout the unfinished rest is returned and removed, so a
// result without LF means that time ran out.
QByteArray PcPort::readLine(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const auto lf = pending_.indexOf('\n');
        if (lf >= 0) {
            QByteArray line = pending_.left(lf + 1);
            pending_.remove(0, lf + 1);
            return line;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            return std::exchange(pending_, QByteArray());
        }
        readInto(int(left));
    }
}

// Uses the full time even when data comes early, which also makes it a check for silence.
QByteArray PcPort::readFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) {
        readInto(int(left));
    }
    return std::exchange(pending_, QByteArray());
}

QByteArray PcPort::readUntil(const QByteArray& text, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Searches all that was gathered, so a text split over two reads is still found.
        const auto at = pending_.indexOf(text);
        if (at >= 0) {
            QByteArray got = pending_.left(at + text.size());
            pending_.remove(0, at + text.size());
            return got;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            return std::exchange(pending_, QByteArray());
        }
        readInto(int(left));
    }
}

bool PcPort::waitForHangUp(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (fd_ >= 0) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) {
            // Nothing came or a signal interrupted the wait; the time left is worked out afresh
            // above.
            continue;
        }
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            // Bytes that arrived before the hang-up are kept for later reads.
            pending_.append(buffer, n);
        }
        // A raw port that is there reads "nothing yet"; one whose device has gone reads an end.
        if (n == 0 || (errno != EAGAIN && errno != EINTR) || (p.revents & POLLHUP) != 0) {
            return true;
        }
    }
    return false;
}
