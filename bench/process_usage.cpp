/*
 * Reads the process's own cost from the system: a monotonic clock, getrusage for CPU time and peak
 * memory, and /proc/self/status for the memory held at this moment. The functions share no state
 * and can be called in any order.
 */
#include "process_usage.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

namespace ProcessUsage {

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

long RssKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            // sscanf skips the blanks after the label; without this line kib stays 0.
            std::sscanf(line + 6, "%ld", &kib);
            break;
        }
    std::fclose(status);
    return kib;
}

} // namespace ProcessUsage
