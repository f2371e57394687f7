#pragma once
// What a scripted unit heard after it wrote something, split at a bound from the moment before
// it wrote: what came sooner cannot have waited for the turnaround. Counted, not timed: a slow
// machine only moves bytes after the bound.
#include "support/engine_fixture.h"

#include <QByteArray>

struct Heard {
    QByteArray Before, After;
};

// Writes `unitText` from the unit's side and reads what the program sends until `expected`
// bytes have come (or the bound and three seconds more have passed). With `ticks`, the timer's
// ticks keep running meanwhile, every 10 ms, as they do in the window.
Heard HeardAroundBound(EngineFixture& f, const QByteArray& unitText, int boundMs, bool ticks,
                       int expected);
