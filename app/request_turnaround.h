#pragma once
// The pause between a reply of the unit and what answers it in the fast download: a half-duplex
// bus must turn round before the PC may talk. Armed when a complete reply has been seen, started
// again by whatever still arrives; due once the gap has passed since, and then it calls OnDue
// once.
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

class RequestTurnaround {
public:
    RequestTurnaround();

    std::function<void()> OnDue;

    // Starts the gap from now; an armed gap keeps its start.
    void Arm(int gapMs);
    // An armed gap starts again from now: the line is still busy.
    void Restart();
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
