#include "app/cli/stages.h"

#include "app/step_engine.h"

namespace {

bool Within(int step, int first, int last) {
    return step >= first && step <= last;
}

} // namespace

QString StageOf(const StepEngine& engine) {
    const int step = engine.StepNo;
    if (step == 16 || step == 17)
        return QStringLiteral("the link check at the address above");
    if (Within(step, 20, 26) || Within(step, 923, 929))
        return QStringLiteral("the search for the unit");
    if (Within(step, 27, 34))
        return QStringLiteral("moving the unit to the upload rate");
    if (Within(step, 10, 35))
        return QStringLiteral("the link check");
    if (step == 41 || step == 42)
        return QStringLiteral("the file check");
    if (Within(step, 100, 102))
        return QStringLiteral("reading the configuration");
    if (Within(step, 44, 49))
        return QStringLiteral("entering factory mode");
    if (step == 62 || step == 63)
        return QStringLiteral("switching the unit to its flash download");
    // The steps that hand out the blocks also send "UPLOAD DONE" again once the image is out.
    if (step == 65 || step == 66)
        return engine.Block.UploadFinished ? QStringLiteral("announcing the end of the image")
                                           : QStringLiteral("sending the blocks");
    if (step == 74)
        return QStringLiteral("waiting for the unit to announce its reset");
    if (step == 75 || step == 76)
        return QStringLiteral("waiting while the unit resets");
    if (Within(step, 498, 518))
        return QStringLiteral("finding the unit after its reset");
    if (Within(step, 520, 541))
        return QStringLiteral("returning the unit to its rate");
    if (Within(step, 81, 89))
        return QStringLiteral("restoring the factory parameters");
    if (Within(step, 110, 113))
        return QStringLiteral("restoring the configuration");
    if (Within(step, 148, 155))
        return QStringLiteral("leaving factory mode");
    return QStringLiteral("step %1").arg(step);
}

bool RepeatsWithoutLimit(const StepEngine& engine) {
    // A lost line is waited for as long as it stays away.
    if (engine.HeldForLostLine())
        return true;
    const int step = engine.StepNo;
    // A block asked for again, "UPLOAD DONE" sent again, the three rates tried again after the
    // reset, "RET?" at the final rate asked again, a refused factory entry sent again.
    return step == 65 || step == 66 || step == 74 || Within(step, 498, 518) || step == 540 ||
           step == 541 || Within(step, 84, 89);
}
