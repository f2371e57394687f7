#include "bounds.h"

namespace Bounds {

double LineSeconds(int64_t bytes, int rate) {
    return double(bytes) * BitsPerByte / rate;
}

int TicksPerBlock(int rate) {
    const int64_t bits = int64_t(FrameBytes + RequestBytes) * BitsPerByte;
    // ceil(bits / rate / tick), in integers: bits * 1000 / (rate * TickMs).
    const int64_t perTick = int64_t(rate) * TickMs;
    return int((bits * 1000 + perTick - 1) / perTick);
}

double TickBoundSeconds(int blocks, int rate) {
    return blocks * (TickMs / 1000.0) * TicksPerBlock(rate);
}

double OldToolFactor(int rate) {
    switch (rate / 100) {
    case 576:
        return 0.55;
    case 384:
        return 1.0;
    case 192:
        return 1.0;
    case 96:
        return 1.7;
    case 48:
        return 2.2;
    case 24:
        return 4.0;
    case 12:
        return 10.0;
    default:
        return 2.0;
    }
}

double OldToolSeconds(int blocks, int rate) {
    return OldToolFactor(rate) * blocks / 487.0 * 60.0;
}

} // namespace Bounds
