/*
 * Works out download times by plain arithmetic: the bits of a block and its request give whole
 * ticks, these give the best total, and a table of factors gives the old estimate.
 */
#include "bounds.h"

#include "link/listed_rates.h"

namespace Bounds {

double LineSeconds(int64_t bytes, int rate) {
    return double(bytes) * BitsPerByte / rate;
}

int TicksPerBlock(int rate) {
    const int64_t bits = int64_t(FrameBytes + RequestBytes) * BitsPerByte;
    // ceil(bits / rate / tick), in integers: bits * 1000 / (rate * TickMs).
    const int64_t perTick = int64_t(rate) * TickMs;
    // 146 bytes are 1460 bits: at 19200 that is 1460000 / 960000, so 2 ticks; at 57600 it is 1.
    return int((bits * 1000 + perTick - 1) / perTick);
}

double TickBoundSeconds(int blocks, int rate) {
    return blocks * (TickMs / 1000.0) * TicksPerBlock(rate);
}

double OldToolFactor(int rate) {
    const ListedRate* listed = FindListedRate(rate);
    return double(listed ? listed->TimeFactor : UnlistedTimeFactor);
}

double OldToolSeconds(int blocks, int rate) {
    return OldToolFactor(rate) * blocks / 487.0 * 60.0;
}

} // namespace Bounds
