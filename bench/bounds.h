#pragma once
// What a download of an image can take at best, and what the old tool led a technician to
// expect, against which the measured times are set.
#include <cstdint>

namespace Bounds {

inline constexpr int TickMs = 50;       // the engine's timer
inline constexpr int FrameBytes = 134;  // one download block on the line
inline constexpr int RequestBytes = 12; // the unit's ">0001/SEND" with CR LF
inline constexpr int BitsPerByte = 10;  // start bit, 8 data bits, stop bit
inline constexpr int BytesPerBlock = 128;

// Seconds that `bytes` take on the line at `rate`.
double LineSeconds(int64_t bytes, int rate);

// Ticks from sending a frame to the first tick that can find the unit's request for the next
// one: the time both need on the line, rounded up to whole ticks. The engine sends at most one
// block per tick, so this is the best it can do for each block.
int TicksPerBlock(int rate);

// blocks x 50 ms x TicksPerBlock.
double TickBoundSeconds(int blocks, int rate);

// The old tool's estimate before rounding: its factor (minutes per 487 blocks at the rate)
// scaled to the image.
double OldToolFactor(int rate);
double OldToolSeconds(int blocks, int rate);

} // namespace Bounds
