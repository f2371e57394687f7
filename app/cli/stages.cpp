#include "app/cli/stages.h"

#include "app/step_engine.h"

QString StageOf(const StepEngine& engine) {
    switch (engine.Stretch()) {
    case EngineStretch::LinkCheck:
        return QStringLiteral("the link check at the address above");
    case EngineStretch::Search:
        return QStringLiteral("the search for the unit");
    case EngineStretch::RateChange:
        return QStringLiteral("moving the unit to the upload rate");
    case EngineStretch::AddressPanel:
    case EngineStretch::LinkReport:
        return QStringLiteral("the link check");
    case EngineStretch::FileCheck:
        return QStringLiteral("the file check");
    case EngineStretch::ConfigBackup:
        return QStringLiteral("reading the configuration");
    case EngineStretch::FactoryEntry:
        return QStringLiteral("entering factory mode");
    case EngineStretch::DownloadStart:
        return QStringLiteral("switching the unit to its flash download");
    case EngineStretch::Download:
        return QStringLiteral("sending the blocks");
    case EngineStretch::UploadDone:
        return QStringLiteral("announcing the end of the image");
    case EngineStretch::ResetAnnounce:
        return QStringLiteral("waiting for the unit to announce its reset");
    case EngineStretch::ResetWait:
        return QStringLiteral("waiting while the unit resets");
    case EngineStretch::Recovery:
        return QStringLiteral("finding the unit after its reset");
    case EngineStretch::FinalRate:
        return QStringLiteral("returning the unit to its rate");
    case EngineStretch::FactoryRestore:
        return QStringLiteral("restoring the factory parameters");
    case EngineStretch::ConfigRestore:
        return QStringLiteral("restoring the configuration");
    case EngineStretch::LeavingFactory:
        return QStringLiteral("leaving factory mode");
    case EngineStretch::BackupRestore:
        return QStringLiteral("restoring the settings of the backup file");
    case EngineStretch::BackupNotSaved:
        return QStringLiteral("leaving factory mode after the settings could not be saved");
    case EngineStretch::Idle:
    case EngineStretch::TimeoutReport:
        break;
    }
    return QStringLiteral("step %1").arg(engine.StepNo);
}
