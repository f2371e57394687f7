/*
 * Builds a command line from single bytes, keeping the partial line and its two flags between
 * calls, and hands it out at CR only if it stayed undamaged.
 */
#include "command_assembler.h"

namespace sim {

std::optional<std::string> CommandAssembler::feed(std::uint8_t byte, bool legible) {
    if (!legible) {
        // An illegible byte between lines spoils nothing, since the next "<" starts afresh.
        damaged_ = damaged_ || inLine_;
        return std::nullopt;
    }
    if (byte == '<') {
        line_.assign(1, '<');
        inLine_ = true;
        damaged_ = false;
        return std::nullopt;
    }
    if (!inLine_ || byte == '\n') {
        return std::nullopt;
    }
    if (byte == '\r') {
        inLine_ = false;
        if (damaged_) {
            return std::nullopt;
        }
        return std::move(line_);
    }
    // With 254 characters held, 254 + 1 reaches 255, so one more marks the line damaged.
    if (line_.size() + 1 >= kMaxLineLength) {
        damaged_ = true; // the CR would not fit either; wait for the next "<"
        return std::nullopt;
    }
    line_ += char(byte);
    return std::nullopt;
}

void CommandAssembler::clear() {
    line_.clear();
    inLine_ = false;
    damaged_ = false;
}

} // namespace sim
