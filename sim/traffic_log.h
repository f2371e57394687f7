// The --log file: every byte the unit received and sent, one line per chunk, with the
// wall-clock time, the time since start, the PC's rate and the unit's rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class TrafficLog {
public:
    // An empty path gives a log that writes nothing.
    explicit TrafficLog(const std::string& path);
    ~TrafficLog();
    TrafficLog(const TrafficLog&) = delete;
    TrafficLog& operator=(const TrafficLog&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // pcRate is nullopt on a real device.
    void received(const std::vector<std::uint8_t>& bytes, std::optional<int> pcRate, int unitRate);
    // Sent bytes are gathered into one line until endOfTransmission(), stamped with the
    // time of their first byte; note is such as "garbled". `at` is the time taken before the
    // bytes were written (now()): a stamp taken after the write can fall behind it by as long
    // as the system keeps the unit from running, and a reader would see the PC answer sooner
    // than it did.
    void sent(const std::vector<std::uint8_t>& bytes, std::optional<int> pcRate, int unitRate,
              const std::string& note, const std::string& at = {});
    // The stamp of this moment; empty when the log writes nothing.
    std::string now() const { return file_ != nullptr ? stamp() : std::string(); }
    void endOfTransmission();
    void note(const std::string& text);

private:
    struct Line {
        std::string stamp;
        std::vector<std::uint8_t> bytes;
        std::optional<int> pcRate;
        int unitRate = 0;
        std::string note;
    };

    std::string stamp() const;
    void put(const char* direction, const Line& line);

    std::FILE* file_ = nullptr;
    std::chrono::steady_clock::time_point start_;
    std::optional<Line> pendingSent_;
};

} // namespace sim
