#include "pseudo_terminal.h"

#include "termios_rates.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace sim {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

PseudoTerminal::PseudoTerminal() {
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (masterFd_ < 0) {
        fail("posix_openpt");
    }
    char name[128] = {};
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0 ||
        ::ptsname_r(masterFd_, name, sizeof name) != 0) {
        const int saved = errno;
        ::close(masterFd_);
        errno = saved;
        fail("pseudo-terminal slave");
    }
    slavePath_ = name;

    // The line starts raw, so that nothing echoes or translates before a PC sets it up.
    termios settings{};
    if (::tcgetattr(masterFd_, &settings) == 0) {
        makeRawLine(settings);
        ::tcsetattr(masterFd_, TCSANOW, &settings);
    }
    // Until the slave has been opened once the master shows no hang-up, and output would
    // wait for the first opener; opening and closing it gives the "nobody there" state a
    // closed port has.
    const int slave = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        ::close(slave);
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (masterFd_ >= 0) {
        ::close(masterFd_);
    }
}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : masterFd_(std::exchange(other.masterFd_, -1)), slavePath_(std::move(other.slavePath_)) {}

PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&& other) noexcept {
    if (this != &other) {
        if (masterFd_ >= 0) {
            ::close(masterFd_);
        }
        masterFd_ = std::exchange(other.masterFd_, -1);
        slavePath_ = std::move(other.slavePath_);
    }
    return *this;
}

} // namespace sim
