// Reset recovery: after its restart the unit is asked at "0001" at 9600, the upload rate and
// 57600 in turn until it answers, then set to the rate it had before the upload (not above 9600
// for a version below 2.065).
#include "app/form1.h"
#include "app/step_engine.h"
#include "link/scomm2.h"
#include "link/short_string.h"
#include "ui_form1.h"

#include <cmath>

namespace {
// The version field read as a decimal number: leading blanks skipped; anything that is not part
// of the number, trailing blanks included, gives 0.
double VersionValue(const QByteArray& field) {
    QByteArray text = field;
    while (text.startsWith(' '))
        text.remove(0, 1);
    if (text.isEmpty() || text.contains(' '))
        return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

constexpr double VersionLimit = 2.065;
} // namespace

bool StepEngine::ResetRecoveryStep() {
    switch (StepNo) {
    case 498:
        ui.Label2->setText(QStringLiteral("Establishing communications..."));
        ReplyTimeout = SetCommsPort(3);
        SettleTicks = 0;
        StepNo = 499;
        return true;
    case 499:
        Settle(8, 500);
        return true;
    case 500:
        SendAndAdvance("0001", "RET?");
        RecoveryBaudIndex = 3;
        return true;
    case 501:
        ReplyLine = AwaitReply("RET=", 508, 520);
        return true;
    case 508:
        ReplyTimeout = SetCommsPort(UploadBaudIndex);
        RecoveryBaudIndex = UploadBaudIndex;
        SettleTicks = 0;
        StepNo = 509;
        return true;
    case 509:
        Settle(8, 510);
        return true;
    case 510:
        SendAndAdvance("0001", "RET?");
        return true;
    case 511:
        ReplyLine = AwaitReply("RET=", 515, 520);
        return true;
    case 515:
        ReplyTimeout = SetCommsPort(6);
        RecoveryBaudIndex = 6;
        SettleTicks = 0;
        StepNo = 516;
        return true;
    case 516:
        Settle(8, 517);
        return true;
    case 517:
        SendAndAdvance("0001", "RET?");
        return true;
    case 518:
        ReplyLine = AwaitReply("RET=", 498, 520);
        return true;
    case 520:
        NewVersionValue = VersionValue(ShortString::Copy(ReplyLine, 27, 4));
        FinalBaudIndex =
            (NewVersionValue < VersionLimit && StartBaudIndex > 3) ? 3 : StartBaudIndex;
        StepNo = RecoveryBaudIndex == FinalBaudIndex ? 540 : 522;
        return true;
    case 522:
        SendAndAdvance(DevAddr(), "SBR=" + BaudCodeText(FinalBaudIndex));
        return true;
    case 523:
        // No description of its own: a timeout reports the one of the reset wait.
        ReplyLine = AwaitReply("SBR=", 99, 524);
        return true;
    case 524:
        ReplyTimeout = SetCommsPort(FinalBaudIndex);
        SettleTicks = 0;
        StepNo = 525;
        return true;
    case 525:
        Settle(8, 540);
        return true;
    case 540:
        SendAndAdvance(DevAddr(), "RET?");
        return true;
    case 541:
        ReplyLine = AwaitReply("RET=", 540, 81);
        return true;
    default:
        return false;
    }
}
