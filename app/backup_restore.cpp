// Restore from a backup file: its lines sent to the unit in order, each awaited as the restore
// after an upload awaits it. "FAC=E " and "FAC=D " await "FAC=" and stop the stretch with a
// time-out report when unanswered; a set command awaits its mnemonic, is sent up to three times
// and named when it still gets no reply; a refused factory entry goes again after the pause.
#include "app/restore_entry.h"
#include "app/step_engine.h"
#include "link/short_string.h"

namespace {
bool IsFactoryModeLine(const QByteArray& line) {
    return line == "FAC=E " || line == "FAC=D ";
}
} // namespace

void StepEngine::StartBackupRestore(const QList<QByteArray>& lines) {
    BackupLines = lines;
    FileIdentity = UnitIdentity::FromBackupLines(lines);
    FoundIdentity = {};
    IdentityDiffers = false;
    StepNo = 160;
}

bool StepEngine::BackupRestoreStep() {
    switch (StepNo) {
    case 160:
        BackupIndex = 0;
        BackupRestored = 0;
        BackupLineRefused = false;
        EntryTries = 0;
        NotRestored.clear();
        StepNo = 167;
        return true;
    case 161:
        // A line sent again after a timeout or a refusal is the same line.
        if (EntryTries == 0 && !BackupLineRefused)
            ++BackupIndex;
        if (BackupIndex > BackupLines.size()) {
            Stop(NotRestored.isEmpty() ? EngineEnding::Complete
                                       : EngineEnding::CompleteNotRestored);
            return true;
        }
        SendAndAdvance(DevAddr(), BackupLines[BackupIndex - 1]);
        return true;
    case 162: {
        const QByteArray& line = BackupLines[BackupIndex - 1];
        const bool factoryMode = IsFactoryModeLine(line);
        if (factoryMode)
            WaitDescription = line == "FAC=E "
                                  ? QStringLiteral("waiting for response to enter factory mode.")
                                  : QStringLiteral("waiting for response to exit factory mode.");
        const QByteArray mnemonic = ShortString::Copy(line, 1, 3);
        ReplyLine = AwaitReply(factoryMode ? QByteArray("FAC=") : mnemonic, 161, 161);
        if (StepNo == 162)
            return true;
        const QByteArray name = RestoreEntry::CommandName(line);
        BackupLineRefused = false;
        if (!ReplyTimedOut && ReplyLine.contains('#')) {
            EntryTries = 0;
            if (RestoreEntry::IsFactoryMnemonic(mnemonic)) {
                BackupLineRefused = true;
                SettleTicks = 0;
                StepNo = 163;
            } else {
                NoteNotRestored(name, "refused");
            }
        } else if (RetryEntry(name)) {
            StepNo = 161;
        } else if (ReplyTimedOut && factoryMode) {
            StepNo = 99;
        } else if (ReplyTimedOut) {
            NoteNotRestored(name, "not restored");
        } else if (!factoryMode) {
            ++BackupRestored;
        }
        return true;
    }
    case 163:
        Settle(4, 161);
        return true;
    default:
        return RestoreIdentityStep();
    }
}
