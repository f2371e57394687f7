#pragma once
// Where the upload sequence stands, in words, from the engine's step, and which of its waits
// the window repeats without limit while the unit does not answer as expected.
#include <QString>

class StepEngine;

QString StageOf(const StepEngine& engine);
bool RepeatsWithoutLimit(const StepEngine& engine);
