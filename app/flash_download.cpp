// Flash download: the unit is switched into its download procedure and sent the image a block at
// a time on its requests; then "UPLOAD DONE", and a wait while it restarts. With "Fast download"
// ticked a request is answered once the line has turned round, rather than at the next tick.
#include "app/form1.h"
#include "app/step_engine.h"
#include "link/scomm2.h"
#include "ui_form1.h"

bool StepEngine::FlashDownloadStep() {
    switch (StepNo) {
    case 62:
        FactoryModeAgain = false;
        if (!UnitInDownload)
            TakeEarlierBackup();
        // Nothing of the image goes to a unit whose settings are nowhere but in memory, unless
        // the technician chose so. A unit found in its download has lost its firmware already:
        // it goes on whatever the new file, its settings are in the earlier backup or nowhere.
        if (!SaveBackupFile(BackupFileRequired && !UnitInDownload)) {
            EntryTries = 0;
            StepNo = 56;
            return true;
        }
        SendAndAdvance(DevAddr(), "CCC=ENTER FLASH DOWNLOAD PROCEDURE");
        return true;
    case 63:
        WaitDescription = QStringLiteral("waiting for response to CCC message");
        ReplyLine = AwaitReply("SEND BLOCK", 99, 65);
        if (StepNo == 65) {
            Progress.Release();
            ui.Gauge1->setVisible(true);
            ui.Gauge1->setMaximum(Block.BlockCount);
            Block.ClearBlock();
            Block.SendNextBlock(Image);
            if (Block.ImageEnded)
                Block.UploadFinished = true;
            WaitTicks = 0;
        }
        return true;
    case 65:
        if (Block.UploadFinished) {
            // With "Fast download" ticked the tick after the last frame may come while the unit
            // still writes it, and "UPLOAD DONE" would meet its answer on the line: that answer
            // is awaited first, and whatever it says, or once its wait has run out, "UPLOAD
            // DONE" follows.
            if (FastDownload() && FExchangeOpen) {
                AwaitReply("SEND", 65, 65);
                if (FExchangeOpen || ReplyTimedOut)
                    return true;
            }
            SendAndAdvance({}, "UPLOAD DONE", false);
            ui.Label2->setText(QStringLiteral("Upload done..."));
            ui.Gauge1->setVisible(false);
            StepNo = 74;
            return true;
        }
        ReplyLine = AwaitReply("SEND", 66, 67);
        if (StepNo == 67) {
            // "RESEND" also holds "SEND", so it is tested first. A line with neither cannot
            // be a request for the next block: the same block goes again.
            if (ReplyLine.contains("RESEND") || !ReplyLine.contains("SEND")) {
                Block.SendBlock();
            } else {
                Block.ClearBlock();
                Block.SendNextBlock(Image);
                if (Block.ImageEnded)
                    Block.UploadFinished = true;
            }
            WaitTicks = 0;
            StepNo = 65;
        }
        return true;
    case 66:
        // What came during the wait was no request; left in the buffer, a full one would take
        // no further reply, and the block would go again for ever.
        SerialComms().ReplyBuffer.clear();
        Block.SendBlock();
        WaitTicks = 0;
        StepNo = 65;
        return true;
    case 74:
        WaitDescription = QStringLiteral("waiting for Resetting Unit");
        ReplyLine = AwaitReply("RESETTING", 65, 75);
        if (StepNo == 75) {
            ui.Label2->setText(QStringLiteral("Resetting controller..."));
            ResetWaitTicks = 0;
            ResetSearchTicks = 0;
            StepNo = 76;
        }
        return true;
    case 76:
        ++ResetWaitTicks;
        ResetSearchTicks = ResetWaitTicks;
        if (ResetWaitTicks >= (QuickResetSearch() ? FirstResetLookTicks : ResetWaitLength))
            StepNo = 498;
        return true;
    default:
        return false;
    }
}
