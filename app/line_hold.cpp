// The engine while the line to the unit is lost (a pulled adapter): the step is held, nothing
// is sent and no wait counts down; the link holder tries the device again about once a second,
// and once it is back the exchange that the loss interrupted is done again.
#include "app/fitted_text.h"
#include "app/form1.h"
#include "app/label_colour.h"
#include "app/status_line.h"
#include "app/step_engine.h"
#include "link/scomm2.h"
#include "ui_form1.h"

// The file check reads the image only, and the final report only shows what is done: they go on
// while the line is away.
bool StepEngine::UsesLine(int16_t step) const {
    const EngineStretch stretch = StretchOf(step);
    return stretch != EngineStretch::Idle && stretch != EngineStretch::FileCheck && step != 155;
}

bool StepEngine::HoldForLostLine() {
    TSerialComms& link = SerialComms();
    const bool usesLine = UsesLine(StepNo);
    const LineWatch::Change change = link.Line.Poll(usesLine);
    if (link.Line.Lost() && FAnswerCheck.Active()) {
        // Gone again while the unit was asked: what it said so far is nobody's reply.
        FAnswerCheck.Stop();
        link.ReplyBuffer.clear();
    }
    bool back = change == LineWatch::Change::Back;
    if (!link.Line.Lost() && usesLine) {
        const bool asked = FAnswerCheck.Active();
        if (AskWhoIsBack(back))
            return true;
        back = back || asked; // the unit has answered as itself: the line is taken now
    }
    if (!link.Line.Lost() || !usesLine) {
        // Back, or a step that does without the line: its label shows what the step writes.
        ShowLineBack();
        if (back && FExchangeOpen && usesLine) {
            // Sent again and awaited afresh: the unit may never have had it, or its answer
            // went with the line. What it answered before the loss was taken then.
            SendAgain();
            return true;
        }
        return false;
    }
    if (change == LineWatch::Change::Lost && FExchangeOpen) {
        // An answer that came in before the loss is still taken: what the unit has confirmed
        // is not asked again. Whatever the step sends next is held for the line's return.
        FWaitHeld = true;
        RunStep(StepCause::Tick);
        FWaitHeld = false;
    }
    ShowLineLost();
    return true;
}

bool StepEngine::AnswerCheckApplies() const {
    switch (Stretch()) {
    // The unit runs its firmware and has been read; in step 63 it may have entered its
    // download. In the blocks a boot loader takes any question for a block cut short, so there
    // only the adapter is told apart; after the reset the unit has the new firmware's blank
    // values.
    case EngineStretch::ConfigBackup:
    case EngineStretch::FactoryEntry:
    case EngineStretch::BackupNotSaved:
    case EngineStretch::DownloadStart:
        return true;
    default:
        return false;
    }
}

bool StepEngine::AskWhoIsBack(bool back) {
    TSerialComms& link = SerialComms();
    if (back && AnswerCheckApplies()) {
        FAnswerCheck.Send = [this](const QByteArray& question) {
            SendCommand(DevAddr(), question, true);
        };
        FAnswerCheck.Start(ReadIdentity, StepNo == 63);
    }
    if (!FAnswerCheck.Active())
        return false;
    switch (FAnswerCheck.Tick(link.ReplyBuffer, ReplyTimeout)) {
    case UnitAnswerCheck::Verdict::Asking:
        return true;
    case UnitAnswerCheck::Verdict::Other:
        // Nothing more goes to it; the wait goes on and says who answered.
        link.Line.Refuse(
            FAnswerCheck.OtherUnitText(PortInventory::PortDevice(link.Serial1.Port())));
        ShowLineLost();
        return true;
    default:
        link.ReplyBuffer.clear();
        return false;
    }
}

void StepEngine::SendAgain() {
    if (FLastWasBlock)
        Block.SendBlock();
    else
        SendCommand(FLastAddress, FLastCommand, FLastWithAddress);
    FExchangeOpen = true;
    WaitTicks = 0;
}

void StepEngine::ShowLineLost() {
    const TSerialComms& link = SerialComms();
    if (!FLostLabel) {
        ++Counts.LineLost;
        FLostSince.start();
        // The upload's own stretch shows its progress in Label2; the link check, the search and
        // the restore from a backup file show theirs in Label14.
        FLostLabel = IsUploadStretch(StretchOf(StepNo)) || StepNo == 99 ? ui.Label2 : ui.Label14;
        FUsualText = FLostLabel->text();
        FUsualPalette = FLostLabel->palette();
        SetFontColour(FLostLabel, ColourRed);
    }
    // Said again when what is awaited changes: a device that does not open, another adapter.
    const QString text = QStringLiteral("The line to the unit is lost (%1). %2")
                             .arg(link.Line.Reason(), link.Line.Waiting());
    // The end says what is awaited: a long device name is cut so that the end is seen; the
    // whole text is the tooltip.
    // The link status line grows into the free space below it first.
    const bool status = FLostLabel == ui.Label14;
    if (status) {
        FLostLabel->setText(text);
        FitStatusLine(FLostLabel, LinkStatusRoom);
    }
    const QString shown =
        FittedText(text, FLostLabel->font(), status ? LinkStatusRoom.size() : FLostLabel->size());
    if (FLostLabel->text() != shown)
        FLostLabel->setText(shown);
    FLostLabel->setToolTip(shown == text ? QString() : text);
}

void StepEngine::ShowLineBack() {
    if (!FLostLabel)
        return;
    Counts.MsAway += FLostSince.elapsed();
    FLostLabel->setPalette(FUsualPalette);
    FLostLabel->setText(FUsualText);
    FLostLabel->setToolTip(QString());
    if (FLostLabel == ui.Label14)
        FitStatusLine(FLostLabel, LinkStatusRoom);
    FLostLabel = nullptr;
}
