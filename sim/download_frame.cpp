/*
 * Checks a download frame in a fixed order and stops at the first fault: size, address digits,
 * alignment, flash bounds, then checksum.
 */
#include "download_frame.h"

#include <numeric>

namespace sim {

namespace {

int hexDigitValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

FrameCheck checkFrame(std::span<const std::uint8_t> frame, std::size_t flashSize) {
    FrameCheck check;
    if (frame.size() != kFrameSize) {
        check.fault = FrameFault::AddressCharacters;
        return check;
    }
    for (std::size_t i = 0; i < kFrameAddressSize; ++i) {
        const int digit = hexDigitValue(frame[i]);
        if (digit < 0) {
            check.fault = FrameFault::AddressCharacters;
            return check;
        }
        // "00080" gives 8 * 16 + 0 = 128, the second block. Five digits reach at most 0xFFFFF, so
        // 32 bits cannot overflow.
        check.address = check.address * 16 + std::uint32_t(digit);
    }
    if (check.address % kFrameDataSize != 0) {
        check.fault = FrameFault::AddressMisaligned;
        return check;
    }
    // The whole block must fit, so the last address accepted is flashSize - 128.
    if (check.address + kFrameDataSize > flashSize) {
        check.fault = FrameFault::AddressBeyondFlash;
        return check;
    }
    const auto data = frameData(frame);
    // Data adding up to 300 needs the checksum byte 211: 300 + 211 = 511, and 511 % 256 is 255.
    const unsigned sum = std::accumulate(data.begin(), data.end(), 0u) + frame[kFrameSize - 1];
    if (sum % 256 != 255) {
        check.fault = FrameFault::Checksum;
    }
    return check;
}

std::span<const std::uint8_t> frameData(std::span<const std::uint8_t> frame) {
    return frame.subspan(kFrameAddressSize, kFrameDataSize);
}

} // namespace sim
