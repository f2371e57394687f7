#pragma once
// The figures of all runs, summarised (median and spread of each), set against their bounds and
// against what an upload must reach; as JSON and as the table the benchmark prints.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// All runs of one rate and image size: the objects RunOneUpload gave.
struct CaseRuns {
    int Rate = 0;
    int Blocks = 0;
    bool Fast = false; // the fast download, else the tick
    QList<QJsonObject> Runs;
    QStringList Errors;
};

// The program's start-ups: milliseconds from starting it to its main window first painted,
// and its resident memory then.
struct StartupRuns {
    QList<double> Ms;
    QList<double> RssKiB;
    QStringList Errors;
};

// "tick" or "fast", as the table and the command line name the modes.
QString ModeName(bool fast);

// Everything, summarised; `complete` is false while runs are still to come.
QJsonObject Summary(const QList<CaseRuns>& cases, const StartupRuns& startups, bool complete);

// The table and the goals below it, from a summary.
QString Table(const QJsonObject& summary);
