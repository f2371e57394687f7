// Writes a demonstration firmware image in Intel hexadecimal records, laid out as the unit
// takes it: an extended segment record first, 16-byte data records at consecutive offsets from
// 0, a second segment when the image is larger than 64 KiB, and an end record.
//
//   make-demo-image OUTPUT [BLOCKS]     (BLOCKS of 128 bytes, default 487)
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

const char* const Usage = "Usage: make-demo-image OUTPUT [BLOCKS]\n"
                          "Writes a demonstration firmware image of BLOCKS download blocks of 128\n"
                          "bytes (1 to 1024; 487) into the file OUTPUT, in Intel hexadecimal\n"
                          "records as the unit takes them. An OUTPUT that begins with \"-\" is\n"
                          "given after \"--\".\n";

int Refused(const char* why) {
    std::fprintf(stderr, "make-demo-image: %s\n%s", why, Usage);
    return 2;
}

// A whole number written in decimal digits only, within the bounds; 0 when it is not.
long BlockCount(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || *text < '0' || *text > '9')
        return 0;
    return value;
}
} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else {
            const std::string why = "unknown option " + argument;
            return Refused(why.c_str());
        }
    }
    if (operands.empty() || operands.size() > 2)
        return Refused(operands.empty() ? "no OUTPUT given" : "more than OUTPUT and BLOCKS given");
    const long blocks = operands.size() == 2 ? BlockCount(operands[1].c_str()) : 487;
    if (blocks < 1 || blocks > 1024)
        return Refused("BLOCKS must be a whole number from 1 to 1024");
    const std::string& output = operands[0];
    std::ofstream out(output, std::ios::binary);
    if (!out) {
        std::fprintf(stderr, "make-demo-image: cannot write %s: %s\n", output.c_str(),
                     std::strerror(errno));
        return 1;
    }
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
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-demo-image: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
