#pragma once
// How long a lost line has been away in one wait. A line that flaps (back, then lost again
// before the engine got any further, as when another program upsets it) adds each time away to
// the same wait, so that a limit on the wait is reached however often the line seems back.
#include <array>
#include <cstdint>

class StepEngine;

class LineAway {
public:
    // Where the engine stands: it got further when this changes.
    using Progress = std::array<int32_t, 5>;
    static Progress ProgressOf(const StepEngine& engine);

    // One look: `held`, the engine holds its step for the lost line; `nowMs`, a clock that only
    // goes forward.
    void Look(bool held, const Progress& progress, int64_t nowMs);
    // The time away in the present wait; 0 while the line is there.
    int64_t AwayMs(int64_t nowMs) const;

private:
    bool FHeld = false;
    bool FAnyLoss = false;
    Progress FProgressAtLoss{};
    int64_t FSince = 0;
    int64_t FEarlier = 0; // away before the present loss, in the same wait
};
