#pragma once
// The pause between the unit's block request and the block that answers it in the fast
// download: a half-duplex bus must turn round before the PC may talk. Armed when a request has
// been seen; due once the gap has passed since then, and then it calls OnDue once.
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

class RequestTurnaround {
public:
    RequestTurnaround();

    std::function<void()> OnDue;

    // Starts the gap from now; an armed gap keeps its start.
    void Arm(int gapMs);
    void Disarm();
    bool Armed() const { return FSince.isValid(); }
    // Armed, and the gap has passed.
    bool Due() const;

private:
    void Fire();

    QTimer FTimer;
    QElapsedTimer FSince;
    int FGapMs = 0;
};
