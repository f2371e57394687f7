// The built transceiver-sim run as a process by the simulator's tests, and its state file read
// back.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>

inline constexpr int kStartMs = 10000;
inline constexpr int kFileMs = 10000; // generous: the suite may run on a loaded machine

struct SimProcess {
    QProcess process;
    QString slave; // the first line it printed

    // Starts it with args and waits for its first line.
    bool start(const QStringList& args);
    ~SimProcess();
};

QJsonObject readState(const QString& path);
QStringList strings(const QJsonValue& array);
