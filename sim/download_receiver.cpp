/*
 * Sorts the download's input into frames and two commands. feed() collects bytes in one buffer and
 * reports what it completes; advance() turns silence after a partial or refused frame into a
 * Resend. The caller passes the time to both and can sleep until deadline().
 */
#include "download_receiver.h"

#include "download_frame.h"

#include <algorithm>
#include <string_view>

namespace sim {

namespace {

constexpr std::string_view kUploadDone = "UPLOAD DONE\r";
// After "<" and the four digits of an address.
constexpr std::string_view kRestart = "/CCC=ENTER FLASH DOWNLOAD PROCEDURE\r";
constexpr std::size_t kAddressLength = 4;

bool isUploadDone(const std::vector<std::uint8_t>& buffer) {
    return buffer.size() == kUploadDone.size() &&
           std::equal(buffer.begin(), buffer.end(), kUploadDone.begin());
}

// The address of a whole start command, empty when the buffer holds none.
std::string startCommandAddress(const std::vector<std::uint8_t>& buffer) {
    // The size test, 1 + 4 + 36 = 41 bytes, comes first so that the iterators below stay within
    // the buffer.
    if (buffer.size() != 1 + kAddressLength + kRestart.size() || buffer.front() != '<' ||
        !std::equal(kRestart.begin(), kRestart.end(), buffer.begin() + 1 + kAddressLength)) {
        return {};
    }
    const std::string address(buffer.begin() + 1, buffer.begin() + 1 + kAddressLength);
    const bool digits =
        std::all_of(address.begin(), address.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? address : std::string();
}

} // namespace

DownloadReceiver::Event DownloadReceiver::feed(std::uint8_t byte, bool legible,
                                               Clock::time_point now) {
    lastByte_ = now;
    // Dropped bytes still move lastByte_, so the quiet time starts over with each of them.
    if (flushing_) {
        return Event::None;
    }
    buffer_.push_back(byte);
    bufferLegible_ = bufferLegible_ && legible;
    if (bufferLegible_ && isUploadDone(buffer_)) {
        clear();
        return Event::UploadDone;
    }
    // A CR among a frame's data bytes fails the match and stays in the buffer as data.
    if (bufferLegible_ && byte == '\r') {
        restartAddress_ = startCommandAddress(buffer_);
        if (!restartAddress_.empty()) {
            clear();
            return Event::Restart;
        }
    }
    if (buffer_.size() < kFrameSize) {
        return Event::None;
    }
    // The finished frame stays readable in frame_ while buffer_ gathers the next one.
    frame_.swap(buffer_);
    frameLegible_ = bufferLegible_;
    buffer_.clear();
    bufferLegible_ = true;
    return Event::Frame;
}

DownloadReceiver::Event DownloadReceiver::advance(Clock::time_point now) {
    const auto due = deadline();
    if (!due || now < *due) {
        return Event::None;
    }
    clear();
    return Event::Resend;
}

std::optional<DownloadReceiver::Clock::time_point> DownloadReceiver::deadline() const {
    // With nothing half received and nothing being dropped, silence is normal and needs no Resend.
    if (!flushing_ && buffer_.empty()) {
        return std::nullopt;
    }
    return lastByte_ + quiet_;
}

void DownloadReceiver::refuseFrame(Clock::time_point now) {
    flushing_ = true;
    // Quiet counts from the later of the two times: a last byte at 0 ms and a refusal at 40 ms
    // give a Resend at 140 ms.
    lastByte_ = std::max(lastByte_, now);
}

void DownloadReceiver::clear() {
    buffer_.clear();
    bufferLegible_ = true;
    flushing_ = false;
}

} // namespace sim
