#pragma once
// Where the upload sequence stands, in words, from the engine's stretch.
#include <QString>

class StepEngine;

QString StageOf(const StepEngine& engine);
