// Writes the --state and --flash-out files from a thread of their own, so that hashing the
// flash and writing files never holds up the line. Only the newest state waits to be
// written; an older one that was not written yet is dropped.
#pragma once

#include "unit_snapshot.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class StateFiles {
public:
    // An empty path writes no such file.
    StateFiles(std::string statePath, std::string flashPath);
    ~StateFiles();
    StateFiles(const StateFiles&) = delete;
    StateFiles& operator=(const StateFiles&) = delete;

    bool wantsState() const { return !statePath_.empty(); }
    bool wantsFlash() const { return !flashPath_.empty(); }
    void submitState(UnitSnapshot snapshot);
    void submitFlash(std::vector<std::uint8_t> flash);
    // Returns once everything submitted so far is on disk.
    void flush();

private:
    void work();
    static void report(bool written, const std::string& path, bool& failed);

    std::string statePath_;
    std::string flashPath_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<UnitSnapshot> state_;
    std::optional<std::vector<std::uint8_t>> flash_;
    bool busy_ = false;
    bool stopping_ = false;
    bool stateFailed_ = false; // the last write of the file failed
    bool flashFailed_ = false;
    std::thread thread_;
};

} // namespace sim
