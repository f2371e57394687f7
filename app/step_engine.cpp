#include "app/step_engine.h"

#include "app/form1.h"
#include "app/label_colour.h"
#include "app/status_line.h"
#include "link/listed_rates.h"
#include "link/scomm2.h"
#include "link/short_string.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

StepEngine::StepEngine(TForm1& form) : Form1(form), ui(*form.ui) {
    FTurnaround.OnDue = [this] { Form1.RunStep(StepCause::Request); };
    FHeldTick.setSingleShot(true);
    FHeldTick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FHeldTick, &QTimer::timeout, &FHeldTick, [this] { ReleaseHeldTick(); });
    // A frame goes to the port in one write: the same bytes, without a call of the port for
    // each of its 134.
    Block.SendByte = [this](uint8_t value) {
        FExchangeOpen = true;
        FLastWasBlock = true;
        FFrame.append(char(value));
    };
    Block.FrameSent = [this] {
        SerialComms().Serial1.Write(FFrame);
        FFrame.resize(0);
        SerialComms().Serial1.PushTx();
        if (Block.BlockNo == FFramedBlock) {
            ++Counts.BlocksAgain;
        } else {
            ++Counts.BlocksSent;
            FFramedBlock = Block.BlockNo;
        }
    };
    // A block that cannot reach the line is not logged as sent.
    Block.CaptureEnabled = [this] {
        return SerialComms().CaptureEnabled && SerialComms().LineWritable();
    };
    Block.WriteCapture = [this](const QByteArray& text, const QByteArray& tag) {
        SerialComms().WriteCapture(text, tag);
    };
    Block.ShowProgress = [this](int32_t blockNo, int16_t blockCount) {
        Progress.Show(*ui.Label2, *ui.Gauge1,
                      QStringLiteral("Sending block %1 of %2...").arg(blockNo).arg(blockCount),
                      blockNo, FastDownload());
    };
}

TSerialComms& StepEngine::SerialComms() {
    return *Form1.SerialComms;
}

QByteArray StepEngine::DevAddr() const {
    return ui.DevAddr->text().toLatin1();
}

bool StepEngine::FastDownload() {
    return SerialComms().FastDownload();
}

void StepEngine::Step(StepCause cause) {
    if (cause == StepCause::Request) {
        // A tick may have taken the reply meanwhile, or the stretch moved on; while the line is
        // lost the hold sends the command or block again once it is back.
        if (!AwaitsReply() || SerialComms().Line.Lost()) {
            FTurnaround.Disarm();
            return;
        }
    } else if (HoldForLostLine() || HoldForBusyLine()) {
        return;
    }
    TSerialComms& link = SerialComms();
    if (link.CaptureEnabled && StepNo > 0)
        link.WriteCapture(QByteArray::number(StepNo), "[pn]");
    const EngineStretch stretch = Stretch();
    const bool awaited = AwaitsReply();
    FTickTookReply = false;
    RunStep(cause);
    // A turnaround answers once, whatever the step made of it.
    if (cause == StepCause::Request)
        FTurnaround.Disarm();
    // With the box a tick runs on as a request step does, so that a step which only moves on (a
    // pause over, a stretch begun) costs no tick of its own. A tick that took the reply (the
    // line had turned round just before the turnaround's own wake-up) goes on as the request
    // step would have; a wait that a tick timed out goes on at the next tick as without the box,
    // but for a quick look after the reset, which moves on to the next rate at once. A request
    // step of the blocks sends the next block itself; once the image is out, "Sending block N
    // of N..." is shown until the tick that sends "UPLOAD DONE", as without the box.
    const bool runsOn = cause == StepCause::Request ||
                        (FastDownload() && (!awaited || FTickTookReply || QuickLookOver()));
    if (runsOn && stretch != EngineStretch::DownloadStart && stretch != EngineStretch::Download)
        RunOnAfterReply();
    TellStretch();
}

void StepEngine::TellStretch() {
    const EngineStretch stretch = Stretch();
    if (stretch == FToldStretch && Outcome.Ending == FToldEnding)
        return;
    FToldStretch = stretch;
    FToldEnding = Outcome.Ending;
    if (StretchChanged)
        StretchChanged();
}

void StepEngine::RunStep(StepCause cause) {
    TSerialComms& link = SerialComms();
    if (StepNo == 0)
        return;
    // A button handler has started a stretch since the last one ended.
    if (Outcome.Ending != EngineEnding::None)
        Outcome = {};
    if (const EngineStretch stretch = Stretch(); stretch != EngineStretch::TimeoutReport)
        FWorkStretch = stretch;
    KeepRunRecordAtNewStretch();
    FCause = cause;
    try {
        if (!(LinkCheckStep() || FileCheckStep() || ConfigBackupStep() || BackupNotSavedStep() ||
              FlashDownloadStep() || ResetRecoveryStep() || RestoreStep() || BackupRestoreStep()))
            TimeoutReportStep();
    } catch (const IoError& error) {
        // A file that cannot be read ends the stretch: it would fail again at every tick.
        const EngineStretch stretch = FWorkStretch;
        Stop(EngineEnding::FileError, error.Message());
        if (IsUploadStretch(stretch)) {
            ui.Label2->setText(QStringLiteral("Upload stopped: ") + error.Message());
            ui.Label10->clear();
        }
        link.Errors.Report(error);
    }
    FCause = StepCause::Tick;
}

void StepEngine::Stop(EngineEnding ending, const QString& description) {
    Progress.Release();
    StepNo = 0;
    Outcome.Ending = ending;
    Outcome.Stretch = FWorkStretch;
    Outcome.Description = description;
    Outcome.NotRestored = ending == EngineEnding::CompleteNotRestored ? NotRestored : QStringList();
    Outcome.Restored = FWorkStretch == EngineStretch::BackupRestore ? BackupRestored : 0;
    if (Stopped)
        Stopped(Outcome);
}

void StepEngine::SendAndAdvance(const QByteArray& Address, const QByteArray& Command,
                                bool WithAddress) {
    SendCommand(Address, Command, WithAddress);
    FExchangeOpen = true;
    FLastWasBlock = false;
    FLastAddress = Address;
    FLastCommand = Command;
    FLastWithAddress = WithAddress;
    FAwaitedStep = 0; // the wait after this send has not looked yet
    WaitTicks = 0;
    ++StepNo;
}

void StepEngine::SendCommand(const QByteArray& Address, const QByteArray& Command,
                             bool WithAddress) {
    SerialComms().SendDeviceMessage(Address, Command, WithAddress);
    ++Counts.Commands;
}

QByteArray StepEngine::AwaitReply(const QByteArray& Expected, int16_t TimeoutStep,
                                  int16_t SuccessStep) {
    FAwaited = Expected;
    FAwaitedStep = StepNo;
    const int16_t waiting = StepNo;
    QByteArray line;
    if (FCause == StepCause::Request) {
        // The reply has turned round: taken, and no tick counted.
        ReplyTimedOut = false;
        line = TakeReply(Expected, SuccessStep);
    } else if (FTurnaround.Armed() && !FTurnaround.Due() && !FWaitHeld) {
        // The line has not turned round yet: the tick only counts, and the turnaround answers.
        CountWaitTick(TimeoutStep);
    } else if (!CountWaitTick(TimeoutStep)) {
        line = TakeReply(Expected, SuccessStep);
        FTickTookReply = !FExchangeOpen;
    }
    // Answered, timed out (the buffer goes with the resend), or looked at by its request step:
    // a reply is answered once.
    if (FCause == StepCause::Request || StepNo != waiting)
        FTurnaround.Disarm();
    return line;
}

bool StepEngine::CountWaitTick(int16_t TimeoutStep) {
    if (!FWaitHeld)
        ++WaitTicks;
    ReplyTimedOut = !FWaitHeld && WaitTicks >= ReplyTimeout;
    if (ReplyTimedOut) {
        ++Counts.Timeouts;
        FExchangeOpen = false;
        StepNo = TimeoutStep;
    }
    return ReplyTimedOut;
}

int StepEngine::ReplyEnd(const QByteArray& Expected) {
    const QByteArray& buffer = SerialComms().ReplyBuffer;
    const int p = ShortString::Pos(Expected, buffer);
    if (p == 0)
        return 0;
    const int l = ShortString::Pos("\n", ShortString::Copy(buffer, p, 125));
    return l == 0 ? 0 : p + l - 1;
}

QByteArray StepEngine::TakeReply(const QByteArray& Expected, int16_t SuccessStep) {
    const int end = ReplyEnd(Expected);
    if (end == 0)
        return {};
    QByteArray& buffer = SerialComms().ReplyBuffer;
    // Everything up to, not including, the CR before the line feed.
    QByteArray result = buffer.left(qMax(0, end - 2));
    // The fast download sends soon after a reply: the tail of that reply (noise) may come only
    // after the next command has gone, ahead of its reply. The reply's fields are read from
    // where its frame begins, so what came before the frame is no part of it.
    if (FastDownload()) {
        const int at = ShortString::Pos(Expected, buffer) - 1;
        if (const qsizetype start = at > 0 ? result.lastIndexOf('>', at - 1) : -1; start > 0)
            result.remove(0, start);
    }
    buffer.clear();
    FExchangeOpen = false;
    StepNo = SuccessStep;
    return result;
}

int16_t StepEngine::SetCommsPort(int16_t Index) {
    TSerialComms& link = SerialComms();
    // The engine only ever asks for a listed rate; anything else falls back to 9600.
    if (Index < 0 || Index > 6)
        Index = 3;
    link.ui->BaudRateBox->setCurrentIndex(Index);
    const int rate = link.ui->BaudRateBox->currentText().toInt();
    if (link.CaptureEnabled)
        link.WriteCapture("setting comms port to " + QByteArray::number(rate), "[co]");
    link.Serial1.SetPortOpen(false);
    link.Serial1.SetBaudrate(static_cast<uint16_t>(rate));
    link.ReplyBuffer.clear();
    link.Serial1.SetPortOpen(true);
    QByteArray discarded;
    link.Serial1.ReadText(discarded);
    link.ReplyBuffer.clear();
    const ListedRate* listed = FindListedRate(rate);
    return listed ? listed->ReplyTicks : UnlistedReplyTicks;
}

QByteArray StepEngine::BaudCodeText(int16_t Index) {
    if (Index >= 0 && Index < int16_t(ListedRates.size()))
        return ListedRates[size_t(Index)].Code;
    return "unk:" + QByteArray::number(Index);
}

int16_t StepEngine::ListedBaudIndex(int rate) {
    for (size_t i = 0; i < ListedRates.size(); ++i)
        if (ListedRates[i].Rate == rate)
            return int16_t(i);
    return -1;
}

void StepEngine::Settle(int16_t length, int16_t nextStep) {
    ++SettleTicks;
    if (SettleTicks >= length)
        StepNo = nextStep;
}

void StepEngine::TimeoutReportStep() {
    switch (StepNo) {
    case 98:
        ui.Label14->setText(QStringLiteral("Timed out ") + WaitDescription);
        FitStatusLine(ui.Label14, LinkStatusRoom);
        Stop(EngineEnding::TimedOut, WaitDescription);
        break;
    case 99:
        ui.Label2->setText(QStringLiteral("Timed out ") + WaitDescription);
        ui.Label10->clear();
        Stop(EngineEnding::TimedOut, WaitDescription);
        break;
    default:
        break; // idle, or a number without a step
    }
}
