// What an upload leaves on record while the unit's settings are away from it: the record of the
// run is made once the backup is saved and dropped once the restore is done. An earlier run's
// backup, named by the front end, takes the place of the values just read when those are not
// its own (a unit whose run was cut off after its reset holds the new firmware's defaults), and
// is all there is to restore for a unit found in its flash download.
#include "app/backup_lines.h"
#include "app/form1.h"
#include "app/restore_entry.h"
#include "app/step_engine.h"
#include "app/time_texts.h"
#include "link/comm_layer.h"
#include "link/scomm2.h"
#include "link/short_string.h"
#include "ui_form1.h"

#include <algorithm>

namespace {
// The factory entry (1 to 7) that a set command of the backup restores; 0 when none.
int FactoryEntryOf(const QByteArray& command) {
    static const char* const mnemonics[8] = {"", "EID", "EID", "EID", "UIF", "DIF", "UBA", "DBA"};
    for (int i = 1; i <= 7; ++i) {
        if (!command.startsWith(QByteArray(mnemonics[i]) + "="))
            continue;
        if (i > 3 || command.mid(4, 1) == RestoreEntry::FactorySelector(i))
            return i;
    }
    return 0;
}

QList<QByteArray> Sorted(QList<QByteArray> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}
} // namespace

QString StepEngine::PortDevice() {
    return CommLayer::DevicePath(QStringLiteral("COM%1").arg(SerialComms().Serial1.Port()));
}

UnfinishedRuns StepEngine::Runs() {
    return UnfinishedRuns(SerialComms().ProgramDir);
}

std::optional<UnfinishedRun> StepEngine::EarlierRun() {
    return Runs().Find(PortDevice(), DevAddr());
}

QList<QByteArray> StepEngine::RestoreCommands() const {
    QList<QByteArray> commands{"FAC=E "};
    for (int i = 1; i <= FactoryCount; ++i) {
        if (RestoreEntry::IsRestorable(FactoryQueries[i]))
            commands << FactoryQueries[i];
    }
    const int configCount = qMin<int>(Config.ConfigCount, ConfigCapacity);
    for (int i = 1; i <= configCount; ++i) {
        const QByteArray command = RestoreEntry::ConfigCommand(Config.ConfigReplies[i]);
        if (RestoreEntry::IsRestorable(command))
            commands << command;
    }
    commands << "FAC=D ";
    return commands;
}

void StepEngine::TakeRestoreFrom(const QList<QByteArray>& lines) {
    for (int i = 1; i <= 7; ++i)
        FactoryQueries[i] = ShortString::Copy(FactoryQueries[i], 1, 3) + "!";
    FactoryCount = 7;
    const int configCount = qMin<int>(Config.ConfigCount, ConfigCapacity);
    for (int i = 1; i <= configCount; ++i)
        Config.ConfigReplies[i].clear();
    for (const QByteArray& line : lines) {
        if (line == "FAC=E " || line == "FAC=D ")
            continue;
        if (const int entry = FactoryEntryOf(line)) {
            FactoryQueries[entry] = line;
            continue;
        }
        const QByteArray mnemonic = line.left(3);
        int place = 0;
        for (int i = 1; i <= configCount && place == 0; ++i)
            if (ShortString::Copy(Config.ConfigQueries[i], 1, 3) == mnemonic)
                place = i;
        // A setting the list in use does not ask for has no place in this restore.
        if (place == 0)
            NoteNotRestored(mnemonic, "not in the configuration list");
        else
            Config.ConfigReplies[place] = line;
    }
}

bool StepEngine::TakeEarlierBackup() {
    if (EarlierBackup.isEmpty())
        return false;
    const BackupFileLines backup = ReadBackupFile(EarlierBackup);
    if (!backup.Problem.isEmpty()) {
        Notice(QStringLiteral("The earlier backup cannot be used: %1").arg(backup.Problem));
        return false;
    }
    if (Sorted(backup.Lines) == Sorted(RestoreCommands()))
        return false;
    TakeRestoreFrom(backup.Lines);
    Notice(QStringLiteral("The unit's settings are not those of %1: they are restored from it")
               .arg(EarlierBackup));
    return true;
}

void StepEngine::Notice(const QString& text) {
    TSerialComms& link = SerialComms();
    if (link.CaptureEnabled)
        link.WriteCapture(text.toLocal8Bit(), "[note]");
    if (OnNotice)
        OnNotice(text);
}

void StepEngine::StartRunRecord(const QString& backupPath) {
    FRun = {};
    FRun.Port = PortDevice();
    FRun.Address = DevAddr();
    for (int i = 1; i <= qMin<int>(Config.ConfigCount, ConfigCapacity); ++i)
        if (Config.ConfigReplies[i].startsWith("CID="))
            FRun.Cid = Config.ConfigReplies[i].mid(4);
    if (FactoryQueries[2].startsWith("EID=S"))
        FRun.Serial = FactoryQueries[2].mid(5);
    FRun.BackupPath = backupPath;
    FRun.Stretch = Stretch();
    FRun.BlockCount = Block.BlockCount;
    FRun.Started = QDateTime::currentDateTime();
    FRecording = true;
    KeepRunRecord();
}

void StepEngine::KeepRunRecord() {
    if (!FRecording)
        return;
    // Where it stands: the step set for the next tick may be the first of a new stretch.
    const EngineStretch stretch = StepNo != 0 ? Stretch() : FWorkStretch;
    if (IsUploadStretch(stretch))
        FRun.Stretch = stretch;
    FRun.BlockNo = qMax(0, int(Block.BlockNo));
    UnfinishedRuns runs = Runs();
    runs.Record(FRun);
    if (!runs.Problem().isEmpty())
        Notice(QStringLiteral("The record of this run could not be kept in %1: %2")
                   .arg(runs.Path(), runs.Problem()));
}

void StepEngine::KeepRunRecordAtNewStretch() {
    if (FRecording && FWorkStretch != FRun.Stretch && IsUploadStretch(FWorkStretch))
        KeepRunRecord();
}

void StepEngine::FinishRunRecord() {
    FRecording = false;
    UnfinishedRuns runs = Runs();
    runs.Finish(PortDevice(), DevAddr());
}

bool StepEngine::ResumeInDownload() {
    ui.Label2->setText(QStringLiteral("The unit is in its flash download: sending the image..."));
    UploadStartTime = TimeOfDayNow();
    NotRestored.clear();
    EntryTries = 0;
    const BackupFileLines backup =
        EarlierBackup.isEmpty() ? BackupFileLines{} : ReadBackupFile(EarlierBackup);
    if (EarlierBackup.isEmpty() || !backup.Problem.isEmpty()) {
        // Nothing of the unit's settings can be read while its boot loader runs.
        TakeRestoreFrom({});
        NoteNotRestored("every setting", "no backup of this unit");
    } else {
        TakeRestoreFrom(backup.Lines);
    }
    StepNo = 62;
    return true;
}
