// Configuration backup and factory mode entry: every configuration query is asked and its reply
// kept as the set command that restores it; then, in factory mode, the factory parameters.
#include "app/form1.h"
#include "app/restore_entry.h"
#include "app/step_engine.h"
#include "app/time_texts.h"
#include "link/scomm2.h"
#include "link/short_string.h"
#include "ui_form1.h"

using ShortString::Copy;

bool StepEngine::ConfigBackupStep() {
    TSerialComms& link = SerialComms();
    switch (StepNo) {
    case 100:
        ReadIdentity = {};
        BackupWaived = false;
        FactoryModeAgain = false;
        BackupPath.clear();
        BackupProblem.clear();
        ui.BackupLine->clear();
        if (UnitInDownload)
            return ResumeInDownload();
        ui.Label2->setText(QStringLiteral("Reading configuration..."));
        ConfigIndex = 0;
        EntryTries = 0;
        NotRestored.clear();
        StepNo = 101;
        return true;
    case 101:
        // A query sent again after a timeout is the same entry.
        if (EntryTries == 0) {
            ++ConfigIndex;
            if (link.CaptureEnabled)
                link.WriteCapture(QByteArray::number(ConfigIndex), "[loop#]");
        }
        SendAndAdvance(DevAddr(), Config.ConfigQueries[ConfigIndex]);
        return true;
    case 102: {
        const QByteArray mnemonic = Copy(Config.ConfigQueries[ConfigIndex], 1, 3);
        ReplyLine = AwaitReply(mnemonic, 101, 101);
        if (StepNo != 102) {
            // An entry beyond the end of a list file that ends before its count has no
            // mnemonic: it is asked once, as the list says, but there is nothing to ask again
            // or to name in the report.
            if (!mnemonic.isEmpty()) {
                if (RetryEntry(mnemonic))
                    return true;
                if (ReplyTimedOut)
                    NoteNotRestored(mnemonic, "not read");
            }
            Config.ConfigReplies[ConfigIndex] = Copy(ReplyLine, 7, RestoreEntry::LongestCommand);
            if (mnemonic == "CID" && Copy(ReplyLine, 10, 1) == "=")
                ReadIdentity.Cid = Copy(ReplyLine, 11, RestoreEntry::LongestCommand).trimmed();
            // The list never holds more than its capacity; stop there whatever the count says.
            if (ConfigIndex >= Config.ConfigCount || ConfigIndex >= ConfigCapacity)
                StepNo = 44;
        }
        return true;
    }
    case 44:
        ui.Label2->setText(QStringLiteral("Entering factory mode..."));
        UploadStartTime = TimeOfDayNow();
        SendAndAdvance(DevAddr(), "FAC=E ");
        return true;
    case 45:
        WaitDescription = QStringLiteral("waiting for response to enter factory mode.");
        ReplyLine = AwaitReply("FAC=", 99, FactoryModeAgain ? 62 : 46);
        return true;
    case 46:
    case 47:
        ++StepNo;
        FactoryIndex = 0;
        ui.Label2->setText(QStringLiteral("Reading factory settings..."));
        return true;
    case 48:
        if (EntryTries == 0)
            ++FactoryIndex;
        SendAndAdvance(DevAddr(), FactoryQueries[FactoryIndex]);
        return true;
    case 49: {
        const QByteArray mnemonic = Copy(FactoryQueries[FactoryIndex], 1, 3);
        ReplyLine = AwaitReply(mnemonic, 48, 48);
        if (StepNo == 49)
            return true;
        const QByteArray name =
            RestoreEntry::FactoryEntryName(FactoryIndex, FactoryQueries[FactoryIndex]);
        if (RetryEntry(name))
            return true;
        if (ReplyTimedOut)
            NoteNotRestored(name, "not read");
        FactoryReplies[FactoryIndex] = Copy(ReplyLine, 11, 50);
        if (Copy(ReplyLine, 10, 1) == "=") {
            if (FactoryQueries[FactoryIndex] == "EID?S")
                ReadIdentity.Serial = FactoryReplies[FactoryIndex].trimmed();
            FactoryQueries[FactoryIndex] =
                ShortString::Cut(mnemonic + "=" + RestoreEntry::FactorySelector(FactoryIndex) +
                                 FactoryReplies[FactoryIndex]);
        } else {
            FactoryQueries[FactoryIndex] = mnemonic + "!";
        }
        if (FactoryIndex == 1)
            FactoryCount = FactoryReplies[1] == "X" ? 2 : 7;
        if (FactoryIndex >= FactoryCount)
            StepNo = 62;
        return true;
    }
    default:
        return false;
    }
}
