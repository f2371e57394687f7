#pragma once
// What an upload that stops where it stands leaves the unit in, as far as the tool knows, in
// words for the technician: the terminal front end prints it and the window asks with it before
// it closes.
#include "app/engine_outcome.h"

#include <QString>

class StepEngine;

// The unit's state once a run has reached `stretch` ("in its flash download at block 3 of 40").
QString UnitStateAt(EngineStretch stretch, int blockNo, int blockCount);
// The state the engine leaves the unit in now: the stretch it is in, or, once it has stopped,
// the one it stopped in.
QString UnitLeftState(const StepEngine& engine);
// The stretch that state is of.
EngineStretch StretchLeft(const StepEngine& engine);
