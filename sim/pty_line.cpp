// The unit's end of a pseudo-terminal.
#include "line_endpoint.h"
#include "termios_rates.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr auto kAbsentRecheck = std::chrono::milliseconds(20);

class PseudoTerminalLine final : public LineEndpoint {
public:
    PseudoTerminalLine(int masterFd, std::string slavePath)
        : fd_(masterFd), slavePath_(std::move(slavePath)) {}

    void refresh(Clock::time_point now) override {
        updatePresence();
        lastRefresh_ = now;
    }

    int inputFd() const override { return present_ ? fd_ : -1; }

    std::optional<Clock::time_point> nextRefresh() const override {
        if (present_) {
            return std::nullopt;
        }
        return lastRefresh_ + kAbsentRecheck;
    }

    // Also while the PC is away: what it wrote just before it closed is still there.
    std::vector<std::uint8_t> readAvailable() override {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                bytes.insert(bytes.end(), buffer, buffer + n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EIO) {
                present_ = false; // the PC has closed its side
            }
            break;
        }
        return bytes;
    }

    bool write(const std::vector<std::uint8_t>& bytes) override {
        updatePresence(); // the PC may have opened or closed the port a moment ago
        if (!present_ || bytes.empty()) {
            return bytes.empty();
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += std::size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return false; // a PC that does not read loses what does not fit, or the port closed
            }
        }
        return true;
    }

    // A pseudo-terminal tells only the rate set now, not the one bytes were written at;
    // read promptly, that is the same for any PC that waits for an answer before it
    // changes the rate.
    std::optional<FarEndRates> farEndRates() const override {
        termios settings{};
        if (::tcgetattr(fd_, &settings) != 0) {
            return FarEndRates{};
        }
        FarEndRates rates;
        rates.sending = rateFromSpeed(cfgetospeed(&settings));
        const speed_t input = cfgetispeed(&settings);
        rates.receiving = input == B0 ? rates.sending : rateFromSpeed(input);
        return rates;
    }

    void unitRateChanged(int) override {}

    std::string where() const override { return slavePath_; }
    bool farEndOpen() const override { return present_; }

private:
    void updatePresence() {
        pollfd p{fd_, POLLIN, 0};
        const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
        if (!hungUp && !present_) {
            dropStaleOutput();
        }
        present_ = !hungUp;
    }

    // Bytes written in the moment between the PC closing the port and our noticing it
    // would wait in the pseudo-terminal for the next opener; a real line keeps nothing.
    void dropStaleOutput() {
        const int slave = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave >= 0) {
            ::tcflush(slave, TCIFLUSH);
            ::close(slave);
        }
    }

    int fd_;
    std::string slavePath_;
    bool present_ = false;
    Clock::time_point lastRefresh_{};
};

} // namespace

std::unique_ptr<LineEndpoint> makePseudoTerminalLine(int masterFd, std::string slavePath) {
    return std::make_unique<PseudoTerminalLine>(masterFd, std::move(slavePath));
}

} // namespace sim
