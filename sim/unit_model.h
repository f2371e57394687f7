// The simulated unit's command interpreter and state. It knows nothing of file
// descriptors or real time: the line server hands it each byte with the moment it
// arrived, asks it to advance its timers, and sends the transmissions it produces.
#pragma once

#include "command_assembler.h"
#include "download_receiver.h"
#include "unit_options.h"
#include "unit_snapshot.h"
#include "unit_values.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::size_t kFlashSize = 128 * 1024;

// Text the unit sends, and what it does once the last character has left the line.
struct Transmission {
    enum class After { Nothing, ChangeRate, Reset };
    std::string bytes;
    After after = After::Nothing;
    int newRate = 0;
    // On the request for the next block: the count of blocks received, this one included.
    int confirmsBlock = 0;
};

class UnitModel {
public:
    using Clock = std::chrono::steady_clock;

    explicit UnitModel(UnitOptions options);

    // A byte from the line; legible is false when the PC sent it at another rate.
    void receive(std::uint8_t byte, bool legible, Clock::time_point now);
    // Runs the timers (a stalled frame, a block being written, the end of a reset) up to now.
    void advance(Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline() const;

    std::vector<Transmission> takeTransmissions();
    // The line server has put the last character of t on the line.
    void transmitted(const Transmission& t, Clock::time_point now);

    int rate() const { return rate_; }
    const UnitOptions& options() const { return options_; }
    // Grows with every change worth writing to the state file.
    std::uint64_t changeCount() const { return changes_; }
    int resets() const { return resets_; }
    // Replies whose last character has left the line, from the start.
    int repliesSent() const { return repliesSent_; }
    const std::vector<std::uint8_t>& flash() const { return flash_; }
    UnitSnapshot snapshot() const;

private:
    void handleLine(const std::string& line);
    void handleCommand(const std::string& command);
    void handleFrame(Clock::time_point now);
    void handleUploadDone();
    void restartDownload(const std::string& address);
    bool commandLost(); // counts the command; true when --drop-every loses it
    void record(std::string text);
    bool answersAt(const std::string& address) const;
    bool ignores(const std::string& mnemonic); // counts the command; true when --ignore holds it

    void querySetFactory(const std::string& mnemonic, char op, const std::string& rest);
    void querySetConfig(const std::string& mnemonic, char op, const std::string& value);
    void setAddress(const std::string& value);
    void setRate(const std::string& code);
    void setFactoryMode(const std::string& value);
    void enterDownload(const std::string& value);
    void finishReset();

    // A reply line under replyAddress_.
    void reply(const std::string& body, Transmission::After after = Transmission::After::Nothing,
               int newRate = 0);
    std::string junk();
    void changed() { ++changes_; }
    void updateQuietTime();

    UnitOptions options_;
    std::vector<std::string> addresses_;
    int rate_;
    std::string version_;
    bool factoryMode_ = false;
    UnitPhase phase_ = UnitPhase::Normal;
    UnitValues values_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::string> commands_;
    int blocksReceived_ = 0;
    int blocksResent_ = 0;
    int commandsSeen_ = 0;
    int commandsDropped_ = 0;
    int factoryRefusalsLeft_;
    bool blockCorrupted_ = false;
    int resets_ = 0;
    int repliesSent_ = 0;
    int uploadRate_ = 0;
    // The address the command being answered was sent to; during a download, the one
    // the download was started at.
    std::string replyAddress_;
    std::optional<Clock::time_point> resetEnds_;
    // A received block is being written; "SEND" goes when it is done.
    std::optional<Clock::time_point> blockWritten_;
    std::uint64_t changes_ = 0;
    std::map<std::string, int> ignoredHeard_;

    CommandAssembler assembler_;
    DownloadReceiver download_;
    std::vector<Transmission> outbox_;
    std::minstd_rand noise_;
};

} // namespace sim
