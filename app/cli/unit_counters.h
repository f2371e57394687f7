#pragma once
// The counters of a station's units, as the line after each unit of --repeat says them.
#include "app/cli/exit_status.h"

#include <QString>

class UnitCounters {
public:
    // A unit's run has ended with `status` after `ms` milliseconds from the unit found.
    void Add(ExitStatus status, qint64 ms);
    // A unit found to hold the image already, left as it was: not one of the units uploaded.
    void AddAlreadyDone() { ++FAlreadyDone; }

    int Passed() const { return FPassed; }
    int NotRestored() const { return FNotRestored; }
    int Failed() const { return FFailed; }
    int AlreadyDone() const { return FAlreadyDone; }
    int Units() const { return FPassed + FNotRestored + FFailed; }
    double MeanSeconds() const { return Units() > 0 ? FTotalMs / 1000.0 / Units() : 0.0; }
    // "Units: 3 (passed 2, not restored 0, failed 1), 1:05 a unit on average", with
    // ", already done 1" before the mean once there has been one.
    QString Line() const;

private:
    int FPassed = 0;
    int FNotRestored = 0;
    int FFailed = 0;
    int FAlreadyDone = 0;
    qint64 FTotalMs = 0;
};
