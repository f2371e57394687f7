#pragma once
// What this process has used so far: its CPU time, its resident memory, and a clock that other
// processes on the machine read alike (CLOCK_MONOTONIC), so that a parent can compare its own
// readings with a child's.
#include <cstdint>

namespace ProcessUsage {

// Nanoseconds of CLOCK_MONOTONIC.
int64_t MonotonicNs();
// User plus system CPU time of this process, in seconds.
double CpuSeconds();
// Peak resident memory of this process so far, in KiB.
long PeakRssKiB();
// Resident memory now, in KiB; 0 when the system does not tell.
long RssKiB();

} // namespace ProcessUsage
