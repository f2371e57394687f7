// Writes a demonstration firmware image in Intel hexadecimal records, laid out as the unit
// takes it: an extended segment record first, 16-byte data records at consecutive offsets from
// 0, a second segment when the image is larger than 64 KiB, and an end record.
//
//   make-demo-image OUTPUT [BLOCKS]     (BLOCKS of 128 bytes, default 487)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
std::string Record(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
    static const char* const digits = "0123456789ABCDEF";
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                               static_cast<uint8_t>(offset & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<uint8_t>(-sum & 0xFF));
    std::string line = ":";
    for (uint8_t b : bytes) {
        line += digits[b >> 4];
        line += digits[b & 0xF];
    }
    return line + "\r\n";
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT [BLOCKS]\n", argv[0]);
        return 2;
    }
    const long blocks = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 487;
    if (blocks < 1 || blocks > 1024) {
        std::fprintf(stderr, "BLOCKS must lie between 1 and 1024\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    const long records = blocks * 8;
    uint32_t seed = 0x4D45524F;
    for (long r = 0; r < records; ++r) {
        if (r % 4096 == 0) // each 64 KiB segment starts with its segment record
            out << Record(2, 0, {static_cast<uint8_t>(r == 0 ? 0x00 : 0x10), 0x00});
        std::vector<uint8_t> data(16);
        for (auto& b : data) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        out << Record(0, static_cast<uint16_t>((r % 4096) * 16), data);
    }
    out << Record(1, 0, {});
    return out ? 0 : 1;
}
