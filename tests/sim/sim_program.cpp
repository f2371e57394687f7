/*
 * Starts the simulator as a child process, takes its first output line as the slave's name, and
 * reads its JSON state file back for the tests.
 */
#include "sim_program.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

bool SimProcess::start(const QStringList& args) {
    process.start(QStringLiteral(TRANSCEIVER_SIM_PATH), args);
    if (!process.waitForStarted(kStartMs)) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // One wait may bring only part of a line, so waiting goes on until a line end is there or
    // kStartMs has passed.
    while (!process.canReadLine() && clock.elapsed() < kStartMs) {
        process.waitForReadyRead(100);
    }
    slave = QString::fromLocal8Bit(process.readLine()).trimmed();
    return !slave.isEmpty();
}

SimProcess::~SimProcess() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kStartMs);
    }
}

QJsonObject readState(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Broken JSON gives an empty object too.
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList strings(const QJsonValue& array) {
    QStringList list;
    for (const auto& v : array.toArray()) {
        list << v.toString();
    }
    return list;
}
