// The unit's end of a real serial device, for a null-modem cable to the PC's port.
#include "line_endpoint.h"
#include "termios_rates.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace sim {

namespace {

constexpr auto kReopenInterval = std::chrono::milliseconds(500);

// An fd_ of -1 is the one sign that the device is closed. Failed reads, writes and rate changes
// close it through closeDevice(), and a later refresh() opens it again.
class DeviceLine final : public LineEndpoint {
public:
    // A device that does not open at start is a mistake on the command line, and said so;
    // one that fails later (an adapter pulled out) is opened again until it comes back.
    DeviceLine(std::string path, int rate) : path_(std::move(path)), rate_(rate) {
        // triedOnce_ is still false here, so this call opens the device at once and leaves the
        // reason for a failure in openError_.
        refresh(Clock::now());
        // ENOTTY comes from a path that opens but has no terminal settings, such as a regular
        // file.
        if (fd_ < 0 && openError_ == ENOTTY) {
            throw std::runtime_error(path_ + ": not a serial device");
        }
        if (fd_ < 0) {
            throw std::system_error(openError_, std::generic_category(), path_);
        }
    }
    ~DeviceLine() override { closeDevice(); }
    DeviceLine(const DeviceLine&) = delete;
    DeviceLine& operator=(const DeviceLine&) = delete;

    void refresh(Clock::time_point now) override {
        // After an attempt at 0 ms, calls before 500 ms do nothing. The interval counts from the
        // last attempt, not from the failure, so a device lost after a long time open is tried at
        // the next call.
        if (fd_ >= 0 || (triedOnce_ && now < lastAttempt_ + kReopenInterval)) {
            return;
        }
        triedOnce_ = true;
        lastAttempt_ = now;
        // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK keeps
        // open() from waiting for a carrier, and reads and writes from stalling the caller.
        fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && !configure(TCSANOW)) {
            // Saved before closeDevice(), because close() may overwrite errno.
            openError_ = errno;
            closeDevice();
        } else if (fd_ < 0) {
            openError_ = errno;
        }
    }

    int inputFd() const override { return fd_; }

    std::optional<Clock::time_point> nextRefresh() const override {
        if (fd_ >= 0) {
            return std::nullopt;
        }
        // The same bound that refresh() tests, so a caller that wakes at this time does get an
        // attempt.
        return lastAttempt_ + kReopenInterval;
    }

    std::vector<std::uint8_t> readAvailable() override {
        std::vector<std::uint8_t> bytes;
        if (fd_ < 0) {
            return bytes;
        }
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
            // With VMIN 0 a quiet line reads as 0 bytes; an unplugged adapter fails.
            if (n < 0 && errno != EAGAIN) {
                closeDevice();
            }
            break;
        }
        return bytes;
    }

    bool write(const std::vector<std::uint8_t>& bytes) override {
        if (fd_ < 0) {
            return bytes.empty();
        }
        // A short write goes on from done. When the output buffer is full (EAGAIN) the rest is
        // given up and the result is false, although the first done bytes were accepted.
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += std::size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != EAGAIN) {
                    closeDevice();
                }
                return false;
            }
        }
        return true;
    }

    std::optional<FarEndRates> farEndRates() const override { return std::nullopt; }

    void unitRateChanged(int rate) override {
        rate_ = rate;
        // TCSADRAIN lets bytes already written leave at the old rate before the new one takes
        // effect; refresh() uses TCSANOW because it has written nothing yet.
        if (fd_ >= 0 && !configure(TCSADRAIN)) {
            closeDevice();
        }
    }

    std::string where() const override { return path_; }

private:
    bool configure(int when) {
        // The present settings are read first, so that makeRawLine() and the speeds change a
        // filled structure.
        termios settings{};
        if (::tcgetattr(fd_, &settings) != 0) {
            return false;
        }
        makeRawLine(settings);
        const speed_t speed = speedFromRate(rate_);
        return cfsetispeed(&settings, speed) == 0 && cfsetospeed(&settings, speed) == 0 &&
               ::tcsetattr(fd_, when, &settings) == 0;
    }

    void closeDevice() {
        if (fd_ >= 0) {
            ::close(fd_);
            // Resetting fd_ makes a second call do nothing; otherwise the destructor could close a
            // descriptor number that has since been reused.
            fd_ = -1;
        }
    }

    std::string path_;
    int rate_;
    int fd_ = -1;
    bool triedOnce_ = false;
    int openError_ = 0;
    Clock::time_point lastAttempt_{};
};

} // namespace

std::unique_ptr<LineEndpoint> makeDeviceLine(std::string devicePath, int unitRate) {
    return std::make_unique<DeviceLine>(std::move(devicePath), unitRate);
}

} // namespace sim
