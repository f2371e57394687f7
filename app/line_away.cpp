/*
 * Adds up how long the line is away over repeated losses; the sum starts again when a loss begins
 * with the engine's progress changed.
 */
#include "app/line_away.h"

#include "app/step_engine.h"

LineAway::Progress LineAway::ProgressOf(const StepEngine& engine) {
    return {engine.StepNo, engine.Block.BlockNo, engine.BackupIndex, engine.ConfigIndex,
            engine.FactoryIndex};
}

void LineAway::Look(bool held, const Progress& progress, int64_t nowMs) {
    if (held && !FHeld) {
        // A new wait when the engine got further since the last loss began.
        if (!FAnyLoss || progress != FProgressAtLoss)
            FEarlier = 0;
        FAnyLoss = true;
        FProgressAtLoss = progress;
        FSince = nowMs;
    } else if (!held && FHeld) {
        FEarlier += nowMs - FSince;
    }
    FHeld = held;
}

// Lost at 1000, back at 4000, lost again at 5000 with the same progress: at 6000 this gives 3000 +
// 6000 - 5000 = 4000.
int64_t LineAway::AwayMs(int64_t nowMs) const {
    return FHeld ? FEarlier + nowMs - FSince : 0;
}
