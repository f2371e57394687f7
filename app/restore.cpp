// Restore and completion: factory mode again, the factory parameters and the configuration put
// back, factory mode left, the address given back, and the final report.
#include "app/form1.h"
#include "app/label_colour.h"
#include "app/restore_entry.h"
#include "app/step_engine.h"
#include "app/time_texts.h"
#include "link/scomm2.h"
#include "link/short_string.h"
#include "ui_form1.h"

using ShortString::Copy;

using RestoreEntry::IsRestorable;

// Each call does the work of one step and returns true; a StepNo without a case here returns false
// and changes nothing. SendAndAdvance moves on to the awaiting step, and AwaitReply leaves StepNo
// as it is until the wait ends, then sets its second argument on a time-out and its third on a
// match.
bool StepEngine::RestoreStep() {
    TSerialComms& link = SerialComms();
    switch (StepNo) {
    case 81:
        // Taken before anything else is awaited: ReplyLine still holds the "RET=" reply here, and
        // the next wait overwrites it. Positions count from 1, so these are characters 27 to 30.
        NewVersion = Copy(ReplyLine, 27, 4);
        SendAndAdvance(DevAddr(), "FAC=E ");
        return true;
    case 82:
        WaitDescription = QStringLiteral("waiting for response to enter factory mode.");
        ReplyLine = AwaitReply("FAC=", 99, 83);
        // 83 has no case of its own; it only marks the reply as seen and must become 84 within
        // this call.
        if (StepNo == 83) {
            ui.Label2->setText(QStringLiteral("Restoring factory parameters..."));
            FactoryIndex = 0;
            StepNo = 84;
        }
        return true;
    case 84:
        // The end is tested only for a fresh entry. With FactoryCount 7, a time-out of entry 7
        // comes back with EntryTries above 0 and is sent again instead of ending the loop.
        if (EntryTries == 0 && FactoryIndex >= FactoryCount) {
            StepNo = 110;
            return true;
        }
        // An entry sent again after a timeout is the same entry.
        if (EntryTries == 0)
            ++FactoryIndex;
        // An entry that is not restorable, such as "UIF!", sends nothing and leaves StepNo at 84,
        // so the next call takes the following one.
        if (IsRestorable(FactoryQueries[FactoryIndex]))
            SendAndAdvance(DevAddr(), FactoryQueries[FactoryIndex]);
        return true;
    case 85:
        // Only the three letters are awaited, without "=", so that a refusal with "#" matches as
        // well. Both outcomes give 88, which here just means that the wait is over; the branches
        // below choose the real next step.
        ReplyLine = AwaitReply(Copy(FactoryQueries[FactoryIndex], 1, 3), 88, 88);
        if (StepNo != 85) {
            const QByteArray name =
                RestoreEntry::FactoryEntryName(FactoryIndex, FactoryQueries[FactoryIndex]);
            if (ReplyLine.contains('#')) {
                // Refused: the same entry again after a pause.
                EntryTries = 0;
                // Step 84 counts up before it sends: entry 3 refused goes back to 2 and becomes 3
                // again.
                --FactoryIndex;
                StepNo = 88;
            } else if (RetryEntry(name)) {
                StepNo = 84;
            } else {
                if (ReplyTimedOut)
                    NoteNotRestored(name, "not restored");
                StepNo = FactoryIndex < FactoryCount ? 84 : 110;
            }
        }
        return true;
    case 88:
        SettleTicks = 0;
        StepNo = 89;
        return true;
    case 89:
        // IsPauseStep lists 89, so the run-on after a reply stops here and the four counts are
        // real ticks.
        Settle(4, 84);
        return true;
    case 110:
        ui.Label2->setText(QStringLiteral("Restoring configuration..."));
        ConfigIndex = 0;
        StepNo = 111;
        return true;
    case 111: {
        if (EntryTries == 0) {
            ++ConfigIndex;
            if (link.CaptureEnabled)
                link.WriteCapture(QByteArray::number(ConfigIndex), "[loop#]");
        }
        // Tested before ConfigReplies is read, as the index may have just passed the end; an empty
        // list leaves at once with index 1.
        if (ConfigIndex > Config.ConfigCount || ConfigIndex > ConfigCapacity) {
            StepNo = 148;
            return true;
        }
        const QByteArray entry = RestoreEntry::ConfigCommand(Config.ConfigReplies[ConfigIndex]);
        if (IsRestorable(entry))
            SendAndAdvance(DevAddr(), entry);
        return true;
    }
    case 112: {
        // Awaited as it was sent: the hyphen replacement of a short identity is "CID=" whatever
        // the stored entry began with.
        const QByteArray sent = RestoreEntry::ConfigCommand(Config.ConfigReplies[ConfigIndex]);
        const QByteArray mnemonic = Copy(sent, 1, 3);
        // 113 has no case either: each path below replaces it before returning.
        ReplyLine = AwaitReply(Copy(sent, 1, 4), 113, 111);
        if (StepNo == 112)
            return true;
        // A refusal ("#") never matches the wait, but it is an answer: sending the entry
        // again would change nothing. It is passed over after its wait, and named.
        const bool refused = StepNo == 113 && link.ReplyBuffer.contains(mnemonic + "#");
        if (!refused && RetryEntry(mnemonic)) {
            StepNo = 111;
            return true;
        }
        // Step 111 moves to the next entry only when this is 0.
        EntryTries = 0;
        // A last entry that was answered goes straight on; one passed over gets there through the
        // range test in step 111.
        if (StepNo == 111 && ConfigIndex >= Config.ConfigCount) {
            StepNo = 148;
        } else if (StepNo == 113) {
            // Refused, or no reply after all its tries: the entry is passed over.
            NoteNotRestored(mnemonic, refused ? "refused" : "not restored");
            StepNo = 111;
        }
        return true;
    }
    case 148:
        SendAndAdvance(DevAddr(), "FAC=D ");
        return true;
    case 149:
        WaitDescription = QStringLiteral("waiting for response to exit factory mode.");
        ReplyLine = AwaitReply("FAC=", 99, 152);
        return true;
    case 152:
        // The new address is sent to "0001", so a unit that keeps that address has nothing to be
        // given.
        if (DevAddr() == "0001")
            StepNo = 155;
        else
            SendAndAdvance("0001", "SPA=" + DevAddr());
        return true;
    case 153:
        // With or without a reply, the run goes on to the final report.
        ReplyLine = AwaitReply("SPA=", 155, 155);
        return true;
    case 155:
        ui.Label12->clear();
        ui.Label8->clear();
        ui.Label2->setText(QStringLiteral("Unit at ") +
                           QString::fromLatin1(BaudCodeText(FinalBaudIndex)) +
                           QStringLiteral(" baud, address ") + ui.DevAddr->text());
        ui.Label15->setText(QStringLiteral("Software has changed from ") +
                            QString::fromLatin1(OldVersion) + QStringLiteral(" to ") +
                            QString::fromLatin1(NewVersion));
        SetFontPointSize(ui.Label10, 12);
        if (NotRestored.isEmpty()) {
            SetFontColour(ui.Label10, ColourBlue);
            ui.Label10->setText(QStringLiteral("Program complete, click on <Close> button"));
        } else {
            SetFontColour(ui.Label10, ColourRed);
            ui.Label10->setText(QStringLiteral("Program complete, but not restored: ") +
                                NotRestored.join(QStringLiteral(", ")) +
                                QStringLiteral(". Check the unit, then click on <Close> button"));
        }
        ui.Label4->setText(ElapsedTimeText(UploadStartTime));
        // Dropped before the engine stops, also when some entries were not restored; with
        // FRecording off, a later KeepRunRecord writes nothing back.
        FinishRunRecord();
        Stop(NotRestored.isEmpty() ? EngineEnding::Complete : EngineEnding::CompleteNotRestored);
        return true;
    default:
        return false;
    }
}
