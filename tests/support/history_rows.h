#pragma once
// A history of many runs for the tests and the benchmark: run n starts n minutes after
// 2026-12-01 UTC, on unit SerialOf(n % units), on port 1 + n % ports, and ends "TimedOut" when
// n is a multiple of failEvery, else "Complete".
#include <QString>

QString SampleSerial(int unit); // "SN000042"

// Appends runs 1 to `count` to the history at `path`, in one transaction; false when they
// could not all be written or did not get the ids 1 to `count`.
bool WriteSampleRuns(const QString& path, int count, int units, int ports, int failEvery);
