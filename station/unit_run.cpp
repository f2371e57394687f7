/*
 * Runs the upload program as a child process and turns its output into the state a tile shows.
 * Start launches it, ReadOutput cuts the output into lines, and TakeLine passes each JSON object
 * to TakeEvent, which leaves the outcome of a unit to TakeEnd. Finished takes in what is left to
 * read, works out why the process ended and lets go of it. FProcess is non-null exactly while a
 * process is in hand, which is what Start, Stop, Kill and Finished test first.
 */
#include "station/unit_run.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace {
// The exit statuses of transceiver-upload-cli that the tile tells apart.
constexpr int Complete = 0;
constexpr int NotRestoredStatus = 6;

QString Clock(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}
} // namespace

UnitRun::UnitRun(QString device, QObject* parent) : QObject(parent), FDevice(std::move(device)) {}

// Ends the process while this object is still whole; left to the base class, the child would be
// deleted after the members its signals reach are gone.
UnitRun::~UnitRun() {
    Kill();
}

// Does nothing while a process is in hand. The pass and fail counts, the last result and the log
// carry over from an earlier process.
void UnitRun::Start(const RunSettings& settings) {
    if (FProcess)
        return;
    FProcess = new QProcess(this);
    FProcess->setProgram(settings.Program);
    QStringList arguments{"--json", "--repeat", "--device",
                          FDevice,  "--baud",   QString::number(settings.Baud)};
    if (settings.Fast)
        arguments << QStringLiteral("--fast");
    // By the usual convention "--" ends the options, so what follows is taken as the file. The
    // append changes `arguments` itself, so the log line below shows the full command.
    FProcess->setArguments(arguments << QStringLiteral("--") << settings.Image);
    // MEROCONF.TXT is looked for beside the image, as a script run from its folder would.
    FProcess->setWorkingDirectory(QFileInfo(settings.Image).absolutePath());
    connect(FProcess, &QProcess::readyReadStandardOutput, this, &UnitRun::ReadOutput);
    connect(FProcess, &QProcess::finished, this, &UnitRun::Finished);
    // QProcess sends no finished signal when the program could not be started, so Finished is
    // called by hand; otherwise FProcess would stay set and block a later Start.
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Finished(-1, QProcess::CrashExit);
    });
    // Set before start(), which may report a failure before it returns; set afterwards, it would
    // overwrite the ended state.
    FState = State::Running;
    FEnding.clear();
    FStage = QStringLiteral("waiting for a unit");
    Note(QStringLiteral("started: %1 %2").arg(settings.Program, arguments.join(' ')));
    FProcess->start();
    emit Changed();
}

void UnitRun::Stop() {
    if (!FProcess || FState != State::Running)
        return;
    // Finished reads this state to tell an exit that was asked for from one that was not. The
    // process stays in hand until then.
    FState = State::Stopping;
    FProcess->write("stop\n");
    Note(QStringLiteral("asked to stop once the unit in hand is done"));
    emit Changed();
}

void UnitRun::Kill() {
    if (!FProcess)
        return;
    // Disconnected first, or the kill would reach Finished and be reported as an unexpected end.
    FProcess->disconnect(this);
    FProcess->kill();
    FProcess->waitForFinished(5000);
    delete FProcess;
    FProcess = nullptr;
}

void UnitRun::ReadOutput() {
    // An incomplete line stays in the process's buffer until its newline comes. FProcess is tested
    // on each turn because TakeLine emits Changed, and a receiver could call Kill.
    while (FProcess && FProcess->canReadLine())
        TakeLine(FProcess->readLine());
}

void UnitRun::TakeLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (!document.isObject()) {
        // Not an event: shown in the log as it came.
        Note(QString::fromLocal8Bit(line).trimmed());
        return;
    }
    const QJsonObject object = document.object();
    TakeEvent(object.value(QStringLiteral("event")).toString(), object);
    emit Changed();
}

// A missing field reads as an empty string or 0, so an event with fewer fields is still taken.
// Events of other names only add their text to the log, if they have one.
void UnitRun::TakeEvent(const QString& event, const QJsonObject& fields) {
    const QString text = fields.value(QStringLiteral("text")).toString();
    if (event == QLatin1String("unit")) {
        FIdentity = fields.value(QStringLiteral("unit_line")).toString();
        // The last result is cleared here and not at "waiting", so it stays on the tile while the
        // units are being changed over.
        FResult = UnitResult::None;
        FResultText.clear();
        FBlock = FBlocks = 0;
        FSecondsLeft = -1;
        Note(QStringLiteral("unit %1: %2")
                 .arg(fields.value(QStringLiteral("number")).toInt())
                 .arg(text));
    } else if (event == QLatin1String("waiting")) {
        FStage = QStringLiteral("waiting for the next unit");
        FBlock = FBlocks = 0;
        FSecondsLeft = -1;
    } else if (event == QLatin1String("stage")) {
        FStage = fields.value(QStringLiteral("stage")).toString();
    } else if (event == QLatin1String("progress")) {
        FBlock = fields.value(QStringLiteral("block")).toInt();
        FBlocks = fields.value(QStringLiteral("blocks")).toInt();
        const QJsonValue left = fields.value(QStringLiteral("seconds_left"));
        // A null or absent time gives -1, which the tile shows as no time at all.
        FSecondsLeft = left.isDouble() ? left.toDouble() : -1;
    } else if (event == QLatin1String("end")) {
        TakeEnd(fields);
    } else if (!text.isEmpty()) {
        Note(text);
    }
}

void UnitRun::TakeEnd(const QJsonObject& fields) {
    // Without a numeric status this is -1, which falls to the failed branch below. One of the
    // three counters goes up for each end event.
    const int status = fields.value(QStringLiteral("exit_status")).toInt(-1);
    const QJsonObject row = fields.value(QStringLiteral("history")).toObject();
    const QString serial = row.value(QStringLiteral("unit_serial")).toString();
    const QString cid = row.value(QStringLiteral("unit_cid")).toString();
    // The identity from the unit event is kept if the history names neither value. The outer trim
    // drops the two spaces left when only one is there.
    if (!serial.isEmpty() || !cid.isEmpty())
        FIdentity = QStringLiteral("%1  %2").arg(serial, cid.trimmed()).trimmed();
    const QString meaning = fields.value(QStringLiteral("exit_meaning")).toString();
    if (status == Complete) {
        FResult = UnitResult::Complete;
        FResultText = QStringLiteral("Complete");
        ++FPassed;
    } else if (status == NotRestoredStatus) {
        FResult = UnitResult::NotRestored;
        FResultText = QStringLiteral("Complete, but not restored: ") +
                      row.value(QStringLiteral("not_restored")).toString();
        ++FNotRestored;
    } else {
        FResult = UnitResult::Failed;
        FResultText = QStringLiteral("Failed: ") + meaning;
        ++FFailed;
    }
    FSecondsLeft = -1;
    FStage.clear();
    Note(QStringLiteral("ended with exit status %1: %2").arg(status).arg(meaning));
}

void UnitRun::Finished(int exitCode, QProcess::ExitStatus status) {
    if (!FProcess)
        return;
    // Output can still be waiting when the process ends, and an end event in it must be counted
    // before the process is let go.
    ReadOutput();
    const bool asked = FState == State::Stopping;
    // An exit nobody asked for is unexpected even with status 0, because the program is started to
    // repeat until told to stop. A crash after Stop is unexpected too.
    if (asked && status == QProcess::NormalExit) {
        FState = State::Stopped;
        FEnding = QStringLiteral("Stopped");
    } else {
        FState = State::EndedUnexpectedly;
        FEnding = status == QProcess::CrashExit
                      ? QStringLiteral("The upload program ended unexpectedly (%1)")
                            .arg(FProcess->error() == QProcess::FailedToStart
                                     ? FProcess->errorString()
                                     : QStringLiteral("killed or crashed"))
                      : QStringLiteral("The upload program ended unexpectedly, with exit status %1")
                            .arg(exitCode);
    }
    FStage.clear();
    FBlock = FBlocks = 0;
    FSecondsLeft = -1;
    Note(FEnding);
    // Deleted later, not at once, because this runs inside a signal of that very object. Clearing
    // the pointer before Changed lets a receiver start again straight away.
    FProcess->deleteLater();
    FProcess = nullptr;
    emit Changed();
}

void UnitRun::Note(const QString& text) {
    if (!text.isEmpty())
        FLog << Clock(QDateTime::currentDateTimeUtc()) + QLatin1Char(' ') + text;
}
