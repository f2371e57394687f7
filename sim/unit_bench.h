// A production bench as the unit's end of the line sees it (--next-unit): once the PC has
// talked to the unit and then let go of its port for a moment, its run is over, and the
// technician takes the unit off and, --replug-seconds later, puts the next one on. With the
// adapter on the unit's cable the line vanishes meanwhile, as a pulled adapter's does; with
// the adapter on the bench (--swap-in-place) the line stays and nobody answers on it.
// It knows nothing of the line or the model: the line server asks it what to do and does it.
#pragma once

#include "unit_options.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct BenchOptions {
    std::vector<std::string> nextSerials; // the factory serials of the units put on, in turn
    std::chrono::milliseconds letGo{300}; // the port closed this long: the run is over
    bool inPlace = false;
    double seconds = 2.0; // from taking a unit off to putting the next on
    bool wanted() const { return !nextSerials.empty(); }
};

class UnitBench {
public:
    using Clock = std::chrono::steady_clock;
    enum class Step { Nothing, TakeOff, PutOn };

    explicit UnitBench(BenchOptions options);

    // Looked at on every turn of the line server: whether the PC has its port open now, and
    // how many replies the unit on the bench has sent since it was put on.
    Step due(Clock::time_point now, bool portOpen, int repliesSinceOn);
    void tookOff(Clock::time_point now);
    void putOn();

    bool unitOn() const { return phase_ != Phase::Off; }
    // The serial of the unit the next PutOn brings.
    const std::string& nextSerial() const { return options_.nextSerials[next_]; }
    int unitsPutOn() const { return int(next_); }
    bool inPlace() const { return options_.inPlace; }
    std::optional<Clock::time_point> nextDeadline() const;

private:
    enum class Phase { Waiting, LetGo, Off, Done };

    BenchOptions options_;
    Phase phase_ = Phase::Waiting;
    Clock::time_point stepAt_{};
    std::size_t next_ = 0;
};

// A unit of the same make as `first`, with its own identity and values: the factory serial
// `serial`, a CID naming it and a subscriber address of its own, so that one unit's settings
// put back into another would show.
UnitOptions benchUnitOptions(const UnitOptions& first, const std::string& serial, int number);

} // namespace sim
