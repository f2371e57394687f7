// Input side of the flash download: gathers 134-byte frames and the bare "UPLOAD DONE"
// command, and knows the command that starts a download, which the boot loader takes to begin
// again from the first block. After a bad or stalled frame it waits for the line to go quiet before
// it asks for the frame again, so that the next frame starts in step with the PC.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class DownloadReceiver {
public:
    using Clock = std::chrono::steady_clock;

    enum class Event {
        None,
        Frame,      // frame() holds kFrameSize bytes; frameLegible() tells whether all were
        UploadDone, // "UPLOAD DONE" and CR
        Resend,     // a frame was cut short or refused and the line is quiet again
        Restart,    // the command that starts a download, to restartAddress()
    };

    Event feed(std::uint8_t byte, bool legible, Clock::time_point now);
    Event advance(Clock::time_point now);
    std::optional<Clock::time_point> deadline() const;

    const std::vector<std::uint8_t>& frame() const { return frame_; }
    const std::string& restartAddress() const { return restartAddress_; }
    bool frameLegible() const { return frameLegible_; }

    // The last frame is refused: drop whatever follows until the line is quiet.
    void refuseFrame(Clock::time_point now);
    void setQuietTime(Clock::duration quiet) { quiet_ = quiet; }
    void clear();

private:
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> frame_;
    std::string restartAddress_;
    bool bufferLegible_ = true;
    bool frameLegible_ = true;
    bool flushing_ = false;
    Clock::time_point lastByte_{};
    Clock::duration quiet_ = std::chrono::milliseconds(100);
};

} // namespace sim
