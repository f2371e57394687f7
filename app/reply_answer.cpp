// With "Fast download" ticked every awaited reply is answered once the line has turned round,
// from the port's receive notification rather than at the next tick: the request step takes the
// reply and runs on through the steps that follow it until one sends or pauses. The ticks still
// count every wait's time-out, and the pauses keep their ticks; a tick that may send waits for
// the line to have been quiet for the turnaround as well.
#include "app/form1.h"
#include "app/step_engine.h"
#include "link/scomm2.h"
#include "link/serial.h"

bool StepEngine::AwaitsReply() const {
    if (!FExchangeOpen || StepNo == 0 || FAnswerCheck.Active())
        return false;
    return !(StepNo == 65 && Block.UploadFinished) || Form1.SerialComms->FastDownload();
}

void StepEngine::ReplyReceived() {
    // Whatever arrives keeps the line busy, awaited or not, also before the box was ticked.
    FLastHeard.start();
    if (!FastDownload())
        return;
    if (!AwaitsReply())
        return;
    // More after the reply (noise, the end of a unit's transmission): the line turns round
    // once it is quiet, and the next command is not sent into the tail of this one.
    if (FTurnaround.Armed()) {
        FTurnaround.Restart();
        return;
    }
    // Until the wait has looked once, what it awaits is not known here: any complete line is
    // looked at by the request step, which takes it only when it is the awaited one.
    const bool complete =
        FAwaitedStep == StepNo ? ReplyEnd(FAwaited) > 0 : SerialComms().ReplyBuffer.contains('\n');
    if (complete)
        FTurnaround.Arm(TurnaroundMs);
}

bool StepEngine::IsPauseStep(int16_t step) {
    switch (step) {
    case 21: // the port's reopen awaited during the search
    case 31: // the unit changes its rate in the link check
    case 46: // the unit enters factory mode
    case 47:
    case 76:  // the unit restarts
    case 89:  // a refused factory entry, before it goes again
    case 163: // the same from a backup file
    case 499: // the port's rate changed in the search after the reset
    case 509:
    case 516:
    case 525: // the unit changes to its final rate
    case 924: // "SPA=" through "0000", unanswered
    case 925:
    case 926:
    case 927:
        return true;
    default:
        return false;
    }
}

void StepEngine::RunOnAfterReply() {
    // A stretch has few steps between a reply and its next send; a restore passes over the
    // entries it cannot send one step at a time, and has no more than the list holds.
    constexpr int mostSteps = 64;
    TSerialComms& link = SerialComms();
    // A line still busy leaves the step to the next tick, which waits for the turnaround.
    FRunningOn = true;
    for (int i = 0; i < mostSteps; ++i) {
        if (StepNo == 0 || AwaitsReply() || IsPauseStep(StepNo) || link.Line.Lost() || LineBusy())
            break;
        if (link.CaptureEnabled)
            link.WriteCapture(QByteArray::number(StepNo), "[pn]");
        RunStep(StepCause::Tick);
    }
    FRunningOn = false;
}

bool StepEngine::LineBusy() const {
    return FLastHeard.isValid() && FLastHeard.nsecsElapsed() < qint64(TurnaroundMs) * 1000000;
}

bool StepEngine::HoldForBusyLine() {
    const bool wasHeld = FTickHeld;
    FTickHeld = false;
    // A wait or a pause counts its ticks as they come; the idle engine and the steps without
    // the line send nothing.
    if (!FastDownload() || StepNo == 0 || AwaitsReply() || IsPauseStep(StepNo) || !UsesLine(StepNo))
        return false;
    // What the port has taken but not handed on yet has only just arrived.
    TSerial& port = SerialComms().Serial1;
    if (port.PortOpen() && port.RxWaiting() > 0)
        FLastHeard.start();
    if (!LineBusy())
        return false;
    // A tick that comes while one is held goes with it; a line that stays busy as long as a
    // wait for a reply would last gets the step as it would without the box.
    FTicksWhileHeld = wasHeld ? int16_t(FTicksWhileHeld + 1) : int16_t(0);
    FTickHeld = FTicksWhileHeld < ReplyTimeout;
    if (FTickHeld)
        ReleaseHeldTick();
    return FTickHeld;
}

void StepEngine::ReleaseHeldTick() {
    if (!FTickHeld)
        return;
    if (LineBusy()) {
        // Whatever still arrives starts the gap again; milliseconds round up.
        const qint64 leftNs = qint64(TurnaroundMs) * 1000000 - FLastHeard.nsecsElapsed();
        FHeldTick.start(int((leftNs + 999999) / 1000000));
        return;
    }
    FTickHeld = false;
    Form1.RunStep(StepCause::Tick);
}
