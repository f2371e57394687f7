// The map of the step numbers: which stretch each belongs to, and which waits the sequence
// repeats without limit while the unit does not answer as expected.
#include "app/step_engine.h"

namespace {
struct StepRange {
    int16_t First, Last;
    EngineStretch Stretch;
};

constexpr StepRange StepRanges[] = {
    {10, 10, EngineStretch::AddressPanel},     {16, 17, EngineStretch::LinkCheck},
    {20, 21, EngineStretch::Search},           {923, 929, EngineStretch::Search},
    {26, 26, EngineStretch::Search},           {27, 34, EngineStretch::RateChange},
    {35, 35, EngineStretch::LinkReport},       {41, 42, EngineStretch::FileCheck},
    {100, 102, EngineStretch::ConfigBackup},   {44, 49, EngineStretch::FactoryEntry},
    {62, 63, EngineStretch::DownloadStart},    {65, 66, EngineStretch::Download},
    {74, 74, EngineStretch::ResetAnnounce},    {75, 76, EngineStretch::ResetWait},
    {498, 518, EngineStretch::Recovery},       {520, 541, EngineStretch::FinalRate},
    {81, 89, EngineStretch::FactoryRestore},   {110, 113, EngineStretch::ConfigRestore},
    {148, 155, EngineStretch::LeavingFactory}, {98, 99, EngineStretch::TimeoutReport},
    {160, 171, EngineStretch::BackupRestore},  {56, 57, EngineStretch::BackupNotSaved},
};
} // namespace

EngineStretch StepEngine::StretchOf(int16_t step) const {
    for (const StepRange& range : StepRanges) {
        if (step < range.First || step > range.Last)
            continue;
        // The steps that hand out the blocks also send "UPLOAD DONE" again once the image is out.
        if (range.Stretch == EngineStretch::Download && Block.UploadFinished)
            return EngineStretch::UploadDone;
        return range.Stretch;
    }
    return EngineStretch::Idle;
}

bool StepEngine::IsUploadStretch(EngineStretch stretch) {
    return (stretch >= EngineStretch::ConfigBackup && stretch <= EngineStretch::LeavingFactory) ||
           stretch == EngineStretch::BackupNotSaved;
}

EngineStretch StepEngine::Stretch() const {
    return StretchOf(StepNo);
}

bool StepEngine::RepeatsWithoutLimit() const {
    // A lost line is waited for as long as it stays away.
    if (HeldForLostLine())
        return true;
    switch (Stretch()) {
    // A block asked for again, "UPLOAD DONE" sent again, the three rates tried again.
    case EngineStretch::Download:
    case EngineStretch::UploadDone:
    case EngineStretch::ResetAnnounce:
    case EngineStretch::Recovery:
        return true;
    // "RET?" asked again at the final rate.
    case EngineStretch::FinalRate:
        return StepNo == 540 || StepNo == 541;
    // A refused factory entry sent again after its pause.
    case EngineStretch::FactoryRestore:
        return StepNo >= 84;
    case EngineStretch::BackupRestore:
        return BackupLineRefused;
    default:
        return false;
    }
}
