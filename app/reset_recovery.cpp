// Reset recovery: after its restart the unit is asked at "0001" at 9600, the upload rate and
// 57600 in turn until it answers, then set to the rate it had before the upload (not above 9600
// for a version below 2.065). With "Fast download" ticked the asking starts early, each rate is
// given only the time its reply needs and asked once a round, and the next rate is set on the
// tick that ends a look, until the fixed wait has passed: a unit that is back is found within a
// round of the rates.
#include "app/form1.h"
#include "app/step_engine.h"
#include "link/listed_rates.h"
#include "link/scomm2.h"
#include "link/short_string.h"
#include "ui_form1.h"

#include <cctype>
#include <cmath>
#include <string_view>

namespace {
// The version field read as a decimal number: leading blanks skipped; any character that is not
// part of the number, a trailing blank or tab included, gives 0.
double VersionValue(const QByteArray& field) {
    QByteArray text = field;
    while (text.startsWith(' '))
        text.remove(0, 1);
    if (text.isEmpty())
        return 0;
    // The conversion below would also pass over white space around the number.
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) &&
            std::string_view("+-.eE").find(c) == std::string_view::npos)
            return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

constexpr double VersionLimit = 2.065;

// The three tries of the cycle, each: set the rate, settle, send "RET?" to "0001", await it.
struct RecoveryTry {
    int16_t SetStep, SettleStep, SendStep, AwaitStep;
};
constexpr RecoveryTry RecoveryTries[3] = {
    {498, 499, 500, 501}, {508, 509, 510, 511}, {515, 516, 517, 518}};
} // namespace

// The rate of each try: 9600, the upload rate, 57600.
int16_t StepEngine::RecoveryTryBaudIndex(int tryNo) const {
    const int16_t rates[3] = {3, UploadBaudIndex, 6};
    return rates[tryNo];
}

bool StepEngine::QuickResetSearch() {
    return FastDownload() && ResetSearchTicks < ResetWaitLength;
}

int16_t StepEngine::QuickLookTicks(int rate) const {
    // "<0001/RET?" with its CR out, and a reply of up to 64 characters back.
    constexpr int lookBits = (11 + 64) * 10;
    // What a unit may take to answer, beyond the line.
    constexpr int unitMs = 20;
    const int ms = lookBits * 1000 / qMax(rate, 1) + TurnaroundMs + unitMs;
    // The wait times out on its last tick: the ticks before it must cover the look.
    return int16_t(1 + (ms + 49) / 50);
}

bool StepEngine::QuickLookOver() {
    if (!ReplyTimedOut || !QuickResetSearch())
        return false;
    for (const RecoveryTry& t : RecoveryTries)
        if (StepNo == t.SetStep)
            return true;
    return false;
}

bool StepEngine::RecoveryTryStep() {
    for (int i = 0; i < 3; ++i) {
        const RecoveryTry& t = RecoveryTries[i];
        if (StepNo == t.SetStep) {
            if (i == 0)
                ui.Label2->setText(QStringLiteral("Establishing communications..."));
            ReplyTimeout = SetCommsPort(RecoveryTryBaudIndex(i));
            if (QuickResetSearch())
                ReplyTimeout = QuickLookTicks(SerialComms().Serial1.Baudrate());
            RecoveryBaudIndex = RecoveryTryBaudIndex(i);
            SettleTicks = 0;
            StepNo = t.SettleStep;
        } else if (StepNo == t.SettleStep) {
            // The PC's own port has changed its rate, not the unit: a tick is enough then.
            Settle(QuickResetSearch() ? 1 : 8, t.SendStep);
        } else if (StepNo == t.SendStep) {
            SendAndAdvance("0001", "RET?");
        } else if (StepNo == t.AwaitStep) {
            // After the last rate the cycle starts again at the first. A quick round asks at
            // each rate once: the upload rate may be 9600 or 57600 itself.
            int next = (i + 1) % 3;
            if (QuickResetSearch() && RecoveryTryBaudIndex(next) == RecoveryTryBaudIndex(i))
                next = (next + 1) % 3;
            ReplyLine = AwaitReply("RET=", RecoveryTries[next].SetStep, 520);
        } else {
            continue;
        }
        return true;
    }
    return false;
}

bool StepEngine::ResetRecoveryStep() {
    if (StepNo >= RecoveryTries[0].SetStep && StepNo <= RecoveryTries[2].AwaitStep &&
        FCause == StepCause::Tick && !FRunningOn && ResetSearchTicks < ResetWaitLength)
        ++ResetSearchTicks;
    if (RecoveryTryStep())
        return true;
    switch (StepNo) {
    case 520:
        // Found: the waits from here on have the ticks of the rate's table again, not those of
        // a quick look.
        if (const ListedRate* listed = FindListedRate(SerialComms().Serial1.Baudrate()))
            ReplyTimeout = listed->ReplyTicks;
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
