/*
 * Falls back to the bare step number when the engine's stretch has no words.
 */
#include "app/cli/stages.h"

#include "app/step_engine.h"
#include "app/stretch_words.h"

QString StageOf(const StepEngine& engine) {
    const QString words = StretchWords(engine.Stretch());
    return words.isEmpty() ? QStringLiteral("step %1").arg(engine.StepNo) : words;
}
