/*
 * Sorts each uploaded unit by its exit status into one of three counters, and puts the counts and
 * the mean time into one line.
 */
#include "app/cli/unit_counters.h"

void UnitCounters::Add(ExitStatus status, qint64 ms) {
    if (status == ExitStatus::Complete)
        ++FPassed;
    else if (status == ExitStatus::NotRestored)
        ++FNotRestored;
    else
        ++FFailed;
    // Added whatever the ending, so failed units weigh in the mean too.
    FTotalMs += ms;
}

QString UnitCounters::Line() const {
    QString line = QStringLiteral("Units: %1 (passed %2, not restored %3, failed %4)")
                       .arg(Units())
                       .arg(FPassed)
                       .arg(FNotRestored)
                       .arg(FFailed);
    if (FAlreadyDone > 0)
        line += QStringLiteral(", already done %1").arg(FAlreadyDone);
    if (Units() > 0) {
        // Adding 500 rounds to the nearest second: 130400 ms over 2 units is 65200, then 65700 /
        // 1000 = 65, shown as 1:05.
        const qint64 seconds = (FTotalMs / Units() + 500) / 1000;
        line += QStringLiteral(", %1:%2 a unit on average")
                    .arg(seconds / 60)
                    .arg(seconds % 60, 2, 10, QChar('0'));
    }
    return line;
}
