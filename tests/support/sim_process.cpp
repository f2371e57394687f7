/*
 * Runs the simulator as a child process and learns about it through its output and two files in a
 * temporary directory. Start() takes the first output line as the slave path, then polls the state
 * file until it holds a non-empty object. State() and Flash() reread their files on each call, so
 * they still work after Stop(), until the object and its directory go.
 */
#include "support/sim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

// Given by the build when the simulator is part of it; without it no run can start.
#ifndef TRANSCEIVER_SIM_PATH
#define TRANSCEIVER_SIM_PATH ""
#endif

namespace {
// Start() applies this twice, to the launch and then to the path and state together, so it may
// take about 20 s.
constexpr int StartTimeoutMs = 10000;
constexpr int StopTimeoutMs = 10000;
} // namespace

SimProcess::SimProcess(QStringList options, const QString& program) : FOptions(std::move(options)) {
    FProcess.setProgram(program.isEmpty() ? QStringLiteral(TRANSCEIVER_SIM_PATH) : program);
    FProcess.setArguments(FOptions + QStringList{"--state", FDir.filePath("state.json"),
                                                 "--flash-out", FDir.filePath("flash.bin")});
}

SimProcess::~SimProcess() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate();
        if (!FProcess.waitForFinished(StopTimeoutMs))
            FProcess.kill();
        FProcess.waitForFinished(StopTimeoutMs);
    }
}

bool SimProcess::Start() {
    if (!FDir.isValid()) {
        FError = QStringLiteral("no temporary directory for the simulator");
        return false;
    }
    FProcess.start();
    if (!FProcess.waitForStarted(StartTimeoutMs)) {
        FError = QStringLiteral("transceiver-sim did not start: ") + FProcess.errorString();
        return false;
    }
    const QDeadlineTimer deadline(StartTimeoutMs);
    // Waits in 100 ms slices, and a simulator that exits early ends the wait before the deadline.
    while (!FProcess.canReadLine() && !deadline.hasExpired() &&
           FProcess.state() == QProcess::Running)
        FProcess.waitForReadyRead(100);
    if (!FProcess.canReadLine()) {
        FError = QStringLiteral("transceiver-sim printed no slave path: ") + Diagnostics();
        return false;
    }
    FSlavePath = QString::fromLocal8Bit(FProcess.readLine()).trimmed();
    // The state file tells that the unit is being served; it is written from the start.
    while (State().isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    if (State().isEmpty()) {
        FError = QStringLiteral("transceiver-sim wrote no state file: ") + Diagnostics();
        return false;
    }
    return true;
}

bool SimProcess::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
    FProcess.terminate();
    if (!FProcess.waitForFinished(StopTimeoutMs)) {
        // Having to kill it counts as a failure, whatever the exit status.
        FProcess.kill();
        FProcess.waitForFinished(StopTimeoutMs);
        return false;
    }
    return FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
}

QString SimProcess::Diagnostics() {
    // Reading drains the pipe, so the text is kept and repeated calls return everything so far.
    FStderr += FProcess.readAllStandardError();
    return QString::fromLocal8Bit(FStderr).trimmed();
}

QJsonObject SimProcess::State() const {
    QFile file(FDir.filePath("state.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text caught half written fails to parse and gives an empty object, which Start() takes as
    // not ready.
    return QJsonDocument::fromJson(file.readAll()).object();
}

QByteArray SimProcess::Flash() const {
    QFile file(FDir.filePath("flash.bin"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString ValuesText(const QJsonObject& state, const char* key) {
    // QJsonObject keeps its keys sorted, so equal maps give equal text; a missing key gives "{}".
    return QString::fromUtf8(
        QJsonDocument(state.value(QLatin1String(key)).toObject()).toJson(QJsonDocument::Compact));
}
