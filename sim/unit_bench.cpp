/*
 * Steps through the bench's further units, one for each serial in the options. due() names the
 * step, the caller carries it out and reports it with tookOff() or putOn(), and that report moves
 * the phase on. benchUnitOptions() derives a further unit's options from the first one's.
 */
#include "unit_bench.h"

#include "unit_values.h"

#include <cstdio>

namespace sim {

UnitBench::UnitBench(BenchOptions options) : options_(std::move(options)) {
    if (!options_.wanted()) {
        phase_ = Phase::Done;
    }
}

UnitBench::Step UnitBench::due(Clock::time_point now, bool portOpen, int repliesSinceOn) {
    switch (phase_) {
    case Phase::Waiting:
        // A unit nobody has talked to yet stays on, however long the port is closed.
        if (!portOpen && repliesSinceOn > 0) {
            phase_ = Phase::LetGo;
            stepAt_ = now + options_.letGo;
        }
        return Step::Nothing;
    case Phase::LetGo:
        if (portOpen) {
            phase_ = Phase::Waiting; // a rate change, or the next run on the same unit
            return Step::Nothing;
        }
        return now >= stepAt_ ? Step::TakeOff : Step::Nothing;
    case Phase::Off:
        return now >= stepAt_ ? Step::PutOn : Step::Nothing;
    case Phase::Done:
        return Step::Nothing;
    }
    return Step::Nothing;
}

void UnitBench::tookOff(Clock::time_point now) {
    phase_ = Phase::Off;
    // A negative time counts as zero, so PutOn is then due at the next look.
    const auto absence = std::chrono::duration<double>(std::max(0.0, options_.seconds));
    stepAt_ = now + std::chrono::duration_cast<Clock::duration>(absence);
}

void UnitBench::putOn() {
    // With two serials the first call leaves next_ at 1 and waits for that unit's run; the second
    // leaves it at 2, and that unit stays on for good.
    ++next_;
    phase_ = next_ < options_.nextSerials.size() ? Phase::Waiting : Phase::Done;
}

std::optional<UnitBench::Clock::time_point> UnitBench::nextDeadline() const {
    if (phase_ == Phase::LetGo || phase_ == Phase::Off) {
        return stepAt_;
    }
    return std::nullopt;
}

UnitOptions benchUnitOptions(const UnitOptions& first, const std::string& serial, int number) {
    UnitOptions unit = first;
    unit.factory.emplace_back("EIDS", serial);
    std::string cid = "BENCH UNIT " + serial;
    cid.resize(kCidLength, ' ');
    unit.config.emplace_back("CID", cid);
    char address[8];
    // Number 12 gives "1332"; the remainder keeps it to four digits.
    std::snprintf(address, sizeof address, "%04d", (number * 111) % 10000);
    unit.config.emplace_back("USA", address);
    return unit;
}

} // namespace sim
