// A pseudo-terminal the simulator makes itself, with its link, that can be pulled out and
// plugged in again as a USB adapter can: the PC's port fails once the master closes, and a
// new pseudo-terminal stands in for the adapter plugged back in.
#include "line_endpoint.h"
#include "pseudo_terminal.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sim {

namespace {

class OwnPseudoTerminalLine final : public LineEndpoint {
public:
    explicit OwnPseudoTerminalLine(std::string linkPath) : linkPath_(std::move(linkPath)) {
        plugInOrThrow();
    }
    ~OwnPseudoTerminalLine() override { removeLink(); }
    OwnPseudoTerminalLine(const OwnPseudoTerminalLine&) = delete;
    OwnPseudoTerminalLine& operator=(const OwnPseudoTerminalLine&) = delete;

    void refresh(Clock::time_point now) override {
        if (line_) {
            line_->refresh(now);
        }
    }
    int inputFd() const override { return line_ ? line_->inputFd() : -1; }
    std::optional<Clock::time_point> nextRefresh() const override {
        return line_ ? line_->nextRefresh() : std::nullopt;
    }
    std::vector<std::uint8_t> readAvailable() override {
        return line_ ? line_->readAvailable() : std::vector<std::uint8_t>{};
    }
    bool write(const std::vector<std::uint8_t>& bytes) override {
        return line_ ? line_->write(bytes) : bytes.empty();
    }
    std::optional<FarEndRates> farEndRates() const override {
        return line_ ? line_->farEndRates() : std::nullopt;
    }
    void unitRateChanged(int) override {}
    std::string where() const override { return pty_ ? pty_->slavePath() : std::string(); }

    bool farEndOpen() const override { return line_ && line_->farEndOpen(); }
    bool pullable() const override { return true; }

    void unplug() override {
        line_.reset();
        pty_.reset(); // closing the master hangs up the PC's side and removes the slave's name
        removeLink();
    }

    bool plugIn() override {
        try {
            plugInOrThrow();
            return true;
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "transceiver-sim: %s\n", e.what());
            return false;
        }
    }

private:
    void plugInOrThrow() {
        PseudoTerminal pty;
        if (!linkPath_.empty()) {
            makeLink(pty.slavePath());
        }
        line_ = makePseudoTerminalLine(pty.masterFd(), pty.slavePath());
        pty_.emplace(std::move(pty));
    }

    void makeLink(const std::string& target) {
        struct stat existing {};
        if (::lstat(linkPath_.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
            ::unlink(linkPath_.c_str()); // left behind by an earlier run that was killed
        }
        if (::symlink(target.c_str(), linkPath_.c_str()) != 0) {
            throw std::system_error(errno, std::generic_category(), linkPath_);
        }
        linked_ = true;
    }

    void removeLink() {
        if (linked_) {
            ::unlink(linkPath_.c_str());
            linked_ = false;
        }
    }

    std::string linkPath_;
    bool linked_ = false;
    std::optional<PseudoTerminal> pty_;
    std::unique_ptr<LineEndpoint> line_; // serves pty_'s master
};

} // namespace

std::unique_ptr<LineEndpoint> makeOwnPseudoTerminalLine(std::string linkPath) {
    return std::make_unique<OwnPseudoTerminalLine>(std::move(linkPath));
}

} // namespace sim
