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
#include <vector>

namespace sim {

namespace {

// A symbolic link that leads to a device which is there: another line's name in use.
bool leadsToDevice(const std::string& path) {
    struct stat link {};
    struct stat target {};
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
           ::stat(path.c_str(), &target) == 0;
}

std::string linkTarget(const std::string& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

class OwnPseudoTerminalLine final : public LineEndpoint {
public:
    explicit OwnPseudoTerminalLine(LineNames names) : names_(std::move(names)) { plugInOrThrow(); }
    ~OwnPseudoTerminalLine() override { removeLinks(); }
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
        // The names first: once the master is closed another line may take them.
        removeLinks();
        line_.reset();
        pty_.reset(); // closing the master hangs up the PC's side and removes the slave's name
    }

    bool plugIn() override {
        try {
            if (!names_.replugLink.empty()) {
                // Numbered anew: under that name only once the line that had it has gone.
                if (leadsToDevice(names_.replugLink)) {
                    return false;
                }
                names_.link = names_.replugLink;
            }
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
        for (const std::string* path : {&names_.link, &names_.adapterLink}) {
            if (!path->empty()) {
                makeLink(*path, pty.slavePath());
            }
        }
        line_ = makePseudoTerminalLine(pty.masterFd(), pty.slavePath());
        pty_.emplace(std::move(pty));
    }

    void makeLink(const std::string& path, const std::string& target) {
        struct stat existing {};
        if (::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
            ::unlink(path.c_str()); // left behind by an earlier run that was killed
        }
        if (::symlink(target.c_str(), path.c_str()) != 0) {
            throw std::system_error(errno, std::generic_category(), path);
        }
        linked_.push_back(path);
    }

    // Only the links that still lead to this line's slave: a name this line gave up may be
    // another line's by now.
    void removeLinks() {
        for (const std::string& path : linked_) {
            if (pty_ && linkTarget(path) == pty_->slavePath()) {
                ::unlink(path.c_str());
            }
        }
        linked_.clear();
    }

    LineNames names_;
    std::vector<std::string> linked_;
    std::optional<PseudoTerminal> pty_;
    std::unique_ptr<LineEndpoint> line_; // serves pty_'s master
};

} // namespace

std::unique_ptr<LineEndpoint> makeOwnPseudoTerminalLine(LineNames names) {
    return std::make_unique<OwnPseudoTerminalLine>(std::move(names));
}

} // namespace sim
