#pragma once
// The benchmark's command line: which rates and image sizes, how many runs of each, where the
// figures go; and the one-run mode in which the driver starts itself for each upload.
#include <QList>
#include <QString>
#include <QStringList>

struct BenchOptions {
    QList<int> Rates{57600, 19200, 9600};
    QList<int> Sizes{100, 487, 1000}; // blocks
    // Download modes, each measured at every rate and size: false the tick, true the fast
    // download.
    QList<bool> Modes{false, true};
    int Runs = 3;
    int SlowRuns = -1;    // runs at rates below 19200; -1: as many as Runs
    int StartupRuns = 10; // start-ups of the program to the shown window
    QString JsonPath;     // empty: bench-results.json in the current directory
    QString TraceDir;     // when set, every run keeps its tick trace and unit log there
    bool Smoke = false;   // one small upload at 57600: that the benchmark still works

    // One-run mode (internal): a single upload in this process, its figures on stdout.
    bool One = false;
    int OneRate = 0;
    int OneBlocks = 0;
    bool OneFast = false;
    QString OneName;

    QString Error; // set when the command line was not understood

    int RunsAt(int rate) const { return rate < 19200 && SlowRuns >= 0 ? SlowRuns : Runs; }
};

BenchOptions ParseBenchOptions(const QStringList& arguments);
