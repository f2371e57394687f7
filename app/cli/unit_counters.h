#pragma once
// The counters of a station's units, as the line after each unit of --repeat says them.
#include "app/cli/exit_status.h"

#include <QString>

class UnitCounters {
public:
    // A unit's run has ended with `status` after `ms` milliseconds from the unit found.
    void Add(ExitStatus status, qint64 ms);

    int Passed() const { return FPassed; }
    int NotRestored() const { return FNotRestored; }
    int Failed() const { return FFailed; }
    int Units() const { return FPassed + FNotRestored + FFailed; }
    // "Units: 3 (passed 2, not restored 0, failed 1), 1:05 a unit on average"
    QString Line() const;

private:
    int FPassed = 0;
    int FNotRestored = 0;
    int FFailed = 0;
    qint64 FTotalMs = 0;
};
