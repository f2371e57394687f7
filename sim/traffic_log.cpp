/*
 * Writes one text line for each received chunk, note or transmission. Sent pieces are gathered in
 * pendingSent_ and written as one line when the transmission ends: on endOfTransmission(), on a
 * received chunk or a note, on a change of rate or note text, or at destruction. Writing the
 * pending line first keeps the log in order. Without an open file nothing is ever gathered, so
 * put() can use file_ unchecked.
 */
#include "traffic_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace sim {

namespace {

// Keeps an entry on one line and its closing quote unambiguous: the bytes 41 0D FF become A\r\xFF.
std::string escaped(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (const auto b : bytes) {
        if (b == '\r') {
            out += "\\r";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\\' || b == '"') {
            out += '\\';
            out += char(b);
        } else if (b >= 0x20 && b < 0x7F) {
            out += char(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(b));
            out += hex;
        }
    }
    return out;
}

} // namespace

TrafficLog::TrafficLog(const std::string& path) : start_(std::chrono::steady_clock::now()) {
    if (!path.empty()) {
        file_ = std::fopen(path.c_str(), "w");
        if (file_ == nullptr) {
            // The unit serves on without its log.
            std::fprintf(stderr, "transceiver-sim: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
        }
    }
}

TrafficLog::~TrafficLog() {
    if (file_ != nullptr) {
        endOfTransmission();
        std::fclose(file_);
    }
}

// The date and time come from the wall clock, but the elapsed seconds from the steady clock, so
// setting the system's time does not disturb the intervals between entries.
std::string TrafficLog::stamp() const {
    const auto wall = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The remainder keeps only the part below a second: 1,500,000 microseconds since the epoch
    // give 500000.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch()).count() %
        1'000'000;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06lld +%.6f",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<long long>(micros), elapsed);
    return text;
}

void TrafficLog::put(const char* direction, const Line& line) {
    // Without a known PC rate the entry reads pc=line.
    const std::string pc = line.pcRate ? std::to_string(*line.pcRate) : std::string("line");
    std::fprintf(file_, "%s %s pc=%s unit=%d%s%s \"%s\"\n", line.stamp.c_str(), direction,
                 pc.c_str(), line.unitRate, line.note.empty() ? "" : " ", line.note.c_str(),
                 escaped(line.bytes).c_str());
    // Flushed for each entry, so that the file can be followed while the unit runs and loses
    // little if the process is killed.
    std::fflush(file_);
}

void TrafficLog::received(const std::vector<std::uint8_t>& bytes, std::optional<int> pcRate,
                          int unitRate) {
    if (file_ == nullptr || bytes.empty()) {
        return;
    }
    endOfTransmission();
    put("rx", Line{stamp(), bytes, pcRate, unitRate, {}});
}

void TrafficLog::sent(const std::vector<std::uint8_t>& bytes, std::optional<int> pcRate,
                      int unitRate, const std::string& note, const std::string& at) {
    if (file_ == nullptr || bytes.empty()) {
        return;
    }
    // Bytes at different rates cannot share a line: a piece at 9600 followed by one at 19200 gives
    // two entries.
    if (pendingSent_ && (pendingSent_->pcRate != pcRate || pendingSent_->unitRate != unitRate ||
                         pendingSent_->note != note)) {
        endOfTransmission();
    }
    if (!pendingSent_) {
        // The stamp is that of the first piece; at is ignored for pieces that join a pending line.
        pendingSent_ = Line{at.empty() ? stamp() : at, {}, pcRate, unitRate, note};
    }
    pendingSent_->bytes.insert(pendingSent_->bytes.end(), bytes.begin(), bytes.end());
}

void TrafficLog::endOfTransmission() {
    if (pendingSent_) {
        put("tx", *pendingSent_);
        pendingSent_.reset();
    }
}

void TrafficLog::note(const std::string& text) {
    if (file_ == nullptr) {
        return;
    }
    endOfTransmission();
    std::fprintf(file_, "%s -- %s\n", stamp().c_str(), text.c_str());
    std::fflush(file_);
}

} // namespace sim
