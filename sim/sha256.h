// SHA-256, enough to fingerprint the flash in the state file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace sim {

class Sha256 {
public:
    Sha256();
    void update(std::span<const std::uint8_t> data);
    std::array<std::uint8_t, 32> finish();

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// Lower-case hexadecimal digest of data.
std::string sha256Hex(std::span<const std::uint8_t> data);

} // namespace sim
