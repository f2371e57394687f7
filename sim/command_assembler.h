// Gathers received bytes into command lines: "<" starts a line (and drops any unfinished
// one), CR ends it. A line that was received with framing errors or grew past
// kMaxLineLength is dropped whole, as the unit's receiver would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

class CommandAssembler {
public:
    static constexpr std::size_t kMaxLineLength = 255;

    // One byte from the line; legible is false when it arrived at another rate than the
    // unit's. Returns the finished line, "<" included and CR excluded.
    std::optional<std::string> feed(std::uint8_t byte, bool legible);
    void clear();

private:
    std::string line_;
    bool inLine_ = false;
    bool damaged_ = false;
};

} // namespace sim
