// Serves one unit on one line: reads what the PC sends, hands it to the unit model at the
// pace of the line, sends the unit's replies at its rate, and keeps the state files.
// One thread runs run(); snapshot() and requestStop() may be called from any other.
#pragma once

#include "line_endpoint.h"
#include "replug_plan.h"
#include "state_files.h"
#include "traffic_log.h"
#include "unit_bench.h"
#include "unit_model.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace sim {

struct ServeOptions {
    bool pacing = true;       // characters take 10 bit times at the rate, as on a real line
    std::string statePath;    // JSON of the unit's state, rewritten after each change
    std::string flashOutPath; // the 128 KiB flash, written at each reset and at the end
    std::string logPath;      // every byte received and sent
    ReplugOptions replug;     // the line pulled once or twice and plugged in again
    BenchOptions bench;       // the unit taken off after its run and the next put on
};

class LineServer {
public:
    // Throws std::invalid_argument when serve asks to pull a line that cannot be pulled.
    LineServer(std::unique_ptr<LineEndpoint> line, UnitOptions unit, ServeOptions serve);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Serves until requestStop(), then writes the state and flash files a last time.
    void run();
    void requestStop();
    // Allows run() again after it has returned.
    void clearStop();
    UnitSnapshot snapshot() const;

private:
    using Clock = std::chrono::steady_clock;

    struct PendingByte {
        std::uint8_t byte;
        Clock::time_point arrival;   // when its last bit has come in
        std::optional<int> sentRate; // the PC's rate; nullopt on a real device
    };

    void replug(Clock::time_point now);
    void swapUnits(Clock::time_point now);
    void takeOff(Clock::time_point now);
    bool putOn();
    std::string serialOf(const UnitModel& model) const;
    void cutInput(Clock::time_point now);
    void receive(Clock::time_point now);
    UnitSnapshot snapshotLocked() const; // with mutex_ held
    void deliver(Clock::time_point now);
    void transmit(Clock::time_point now);
    void send(std::vector<std::uint8_t> bytes);
    void followRate();
    void writeFiles(Clock::time_point now, bool last);
    void wait();
    bool statePending() const;
    std::uint64_t changeCount() const { return model_.changeCount() + lineChanges_; }

    std::unique_ptr<LineEndpoint> line_;
    ServeOptions serve_;
    TrafficLog log_;
    StateFiles files_;

    mutable std::mutex mutex_; // guards model_ and lineState_ against snapshot()
    UnitModel model_;
    ReplugPlan replugPlan_;
    UnitSnapshot lineState_; // only its line fields
    UnitBench bench_;
    UnitOptions firstUnit_;                  // the make of every unit put on the bench
    std::vector<std::string> benchOrder_;    // serials, in the order first put on
    std::map<std::string, UnitModel> shelf_; // the units taken off, as they were left
    int repliesAtOn_ = 0;                    // the unit's replies when it was put on
    std::uint64_t lineChanges_ = 0;

    std::deque<PendingByte> input_;
    Clock::time_point inputLineFree_{};
    std::deque<Transmission> output_;
    std::size_t outputPosition_ = 0;
    Clock::time_point outputLineFree_{};
    int appliedRate_;
    std::uint64_t writtenChanges_ = ~std::uint64_t(0);
    std::uint64_t pendingChanges_ = 0;
    Clock::time_point lastStateWrite_{};
    int writtenResets_ = 0;

    std::atomic<bool> stopRequested_{false};
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

} // namespace sim
