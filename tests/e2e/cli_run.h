#pragma once
// One run of transceiver-upload-cli as a script runs it: a copy of the program in a directory
// of its own (or of another run, for programs side by side from one program folder), which is
// also its current directory, so that "comms.txt", "Capture.txt" and the backup land there and
// the image and "MEROCONF.TXT" are found there. Its exit status and its output are kept for the
// test to read.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// The environment of a run: the system's, with COM1 mapped to `com1` (none when empty).
inline QProcessEnvironment Environment(const QString& com1) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("UPLOAD_COM1"));
    if (!com1.isEmpty())
        environment.insert(QStringLiteral("UPLOAD_COM1"), com1);
    return environment;
}

inline bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

struct CliRun {
    QTemporaryDir Dir;
    QString Folder = Dir.path(); // the program's folder and current directory
    QString Program = QStringLiteral(TRANSCEIVER_UPLOAD_CLI_PATH);
    int Status = -1;
    QStringList Out; // the lines of its standard output
    QString Err;
    QString Error; // why it could not be run

    QString Path(const QString& name) const { return Folder + QLatin1Char('/') + name; }

    // Runs the program's own copy, so that its program directory is this one.
    bool Install() {
        const QString copy = Path(QStringLiteral("transceiver-upload-cli"));
        if (!Dir.isValid() || !QFile::copy(Program, copy)) {
            Error = QStringLiteral("cannot copy the program into ") + Folder;
            return false;
        }
        Program = copy;
        return true;
    }

    // The copy another run installed, in its folder: a second program of one program folder.
    void Share(const CliRun& installed) {
        Folder = installed.Folder;
        Program = installed.Program;
    }

    bool Run(const QStringList& arguments, const QProcessEnvironment& environment,
             int limitMs = 240000) {
        Start(arguments, environment);
        return Finish(limitMs);
    }

    // Starts the program and leaves it running; Finish waits for its end.
    void Start(const QStringList& arguments, const QProcessEnvironment& environment) {
        FProcess = std::make_unique<QProcess>();
        FOutSoFar.clear();
        FProcess->setProgram(Program);
        FProcess->setArguments(arguments);
        FProcess->setWorkingDirectory(Folder);
        FProcess->setProcessEnvironment(environment);
        FProcess->start();
        // Running once this returns: what the test process changes from now on (its user, its
        // limits) is no longer the program's.
        FProcess->waitForStarted();
    }

    // While it runs: waits until a line of its output contains `text`; false when it did not
    // within `limitMs` or the program ended first.
    bool WaitForOutput(const QString& text, int limitMs = 240000) {
        QProcess& process = *FProcess;
        QDeadlineTimer deadline(limitMs);
        while (!QString::fromLocal8Bit(FOutSoFar).contains(text)) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            FOutSoFar += process.readAllStandardOutput();
        }
        return true;
    }

    qint64 ProcessId() const { return FProcess->processId(); }

    bool Finish(int limitMs = 240000) {
        QProcess& process = *FProcess;
        if (!process.waitForFinished(limitMs)) {
            process.kill();
            process.waitForFinished();
            Error = QStringLiteral("the program did not end within %1 s").arg(limitMs / 1000);
        }
        Out = QString::fromLocal8Bit(FOutSoFar + process.readAllStandardOutput()).split('\n');
        if (!Out.isEmpty() && Out.last().isEmpty())
            Out.removeLast();
        Err = QString::fromLocal8Bit(process.readAllStandardError());
        Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return Error.isEmpty();
    }

    // What a failed check shows of the run.
    QString Transcript() const {
        return QStringLiteral("status %1\n--- output:\n%2\n--- errors:\n%3")
            .arg(Status)
            .arg(Out.join('\n'), Err);
    }

private:
    std::unique_ptr<QProcess> FProcess;
    QByteArray FOutSoFar; // read while it ran
};
