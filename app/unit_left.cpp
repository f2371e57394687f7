/*
 * Describes the condition a stopped run leaves the unit in. The stretch is taken from the running
 * engine or from its outcome, then mapped to a fixed sentence, with block numbers added only for
 * the download.
 */
#include "app/unit_left.h"

#include "app/step_engine.h"

EngineStretch StretchLeft(const StepEngine& engine) {
    // Step 0 lies in none of the step ranges, so Stretch() would give Idle there; the outcome
    // still holds the stretch the run ended in.
    return engine.StepNo == 0 ? engine.Outcome.Stretch : engine.Stretch();
}

QString UnitStateAt(EngineStretch stretch, int blockNo, int blockCount) {
    switch (stretch) {
    case EngineStretch::ConfigBackup:
        return QStringLiteral("found as it was: its settings have only been read");
    case EngineStretch::FactoryEntry:
    case EngineStretch::BackupNotSaved:
        return QStringLiteral("in factory mode, with its own settings and firmware");
    case EngineStretch::DownloadStart:
        return QStringLiteral("switched to its flash download, or about to be: no block sent");
    case EngineStretch::Download:
        // A negative block number is shown as 0, so -1 with 40 blocks reads "at block 0 of 40".
        return QStringLiteral("in its flash download at block %1 of %2")
            .arg(qMax(blockNo, 0))
            .arg(blockCount);
    // The engine reports UploadDone in place of Download once the upload is finished, though the
    // step numbers are the same; that is why this text can say every block was sent.
    case EngineStretch::UploadDone:
    case EngineStretch::ResetAnnounce:
        return QStringLiteral("in its flash download, every block sent, its reset not announced");
    case EngineStretch::ResetWait:
    case EngineStretch::Recovery:
    case EngineStretch::FinalRate:
        return QStringLiteral("after its reset, settings not yet restored");
    case EngineStretch::FactoryRestore:
    case EngineStretch::ConfigRestore:
        return QStringLiteral("after its reset, settings partly restored");
    case EngineStretch::LeavingFactory:
        return QStringLiteral("after its reset, settings restored, factory mode not yet left");
    case EngineStretch::BackupRestore:
        return QStringLiteral("its settings partly restored from the backup file");
    case EngineStretch::RateChange:
        return QStringLiteral("found, and perhaps moved to the upload rate already");
    case EngineStretch::Idle:
    case EngineStretch::AddressPanel:
    case EngineStretch::LinkCheck:
    case EngineStretch::Search:
    case EngineStretch::LinkReport:
    case EngineStretch::FileCheck:
    case EngineStretch::TimeoutReport:
        // These stretches are listed instead of covered by a default, so that a compiler's switch
        // warning can point out an enumerator added later.
        break;
    }
    return QStringLiteral("found as it was");
}

QString UnitLeftState(const StepEngine& engine) {
    return UnitStateAt(StretchLeft(engine), engine.Block.BlockNo, engine.Block.BlockCount);
}
