#include "app/request_turnaround.h"

#include <QtGlobal>

RequestTurnaround::RequestTurnaround() {
    FTimer.setSingleShot(true);
    // A coarse timer may fire early by a part of its interval; the gap is a lower bound.
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] { Fire(); });
}

void RequestTurnaround::Arm(int gapMs) {
    if (Armed())
        return;
    FGapMs = gapMs;
    FSince.start();
    FTimer.start(gapMs);
}

void RequestTurnaround::Restart() {
    if (!Armed())
        return;
    FSince.start();
    FTimer.start(FGapMs);
}

void RequestTurnaround::Disarm() {
    FTimer.stop();
    FSince.invalidate();
}

bool RequestTurnaround::Due() const {
    return Armed() && FSince.nsecsElapsed() >= qint64(FGapMs) * 1000000;
}

void RequestTurnaround::Fire() {
    if (!Armed())
        return;
    if (!Due()) {
        // Millisecond timers round; whatever is left of the gap is waited for again.
        const qint64 leftNs = qint64(FGapMs) * 1000000 - FSince.nsecsElapsed();
        FTimer.start(int((leftNs + 999999) / 1000000));
        return;
    }
    if (OnDue)
        OnDue();
}
