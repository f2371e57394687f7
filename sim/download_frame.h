// One 134-byte frame of the flash download, as the unit checks it:
// five upper-case hex characters of load address, 128 data bytes, one checksum byte
// that brings the data bytes to 255 modulo 256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

inline constexpr std::size_t kFrameSize = 134;
inline constexpr std::size_t kFrameAddressSize = 5;
inline constexpr std::size_t kFrameDataSize = 128;

enum class FrameFault {
    None,
    AddressCharacters, // not five upper-case hexadecimal digits
    AddressMisaligned, // not the start of a 128-byte block
    AddressBeyondFlash,
    Checksum,
};

struct FrameCheck {
    FrameFault fault = FrameFault::None;
    std::uint32_t address = 0; // load address in bytes, valid unless AddressCharacters
};

// frame must hold kFrameSize bytes; flashSize bounds the load address.
FrameCheck checkFrame(std::span<const std::uint8_t> frame, std::size_t flashSize);

// The 128 data bytes of a frame.
std::span<const std::uint8_t> frameData(std::span<const std::uint8_t> frame);

} // namespace sim
