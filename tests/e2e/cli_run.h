#pragma once
// One run of transceiver-upload-cli as a script runs it: a copy of the program in a directory
// of its own, which is also its current directory, so that "comms.txt", "Capture.txt" and the
// backup land there and the image and "MEROCONF.TXT" are found there. Its exit status and its
// output are kept for the test to read.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct CliRun {
    QTemporaryDir Dir;
    QString Program = QStringLiteral(TRANSCEIVER_UPLOAD_CLI_PATH);
    int Status = -1;
    QStringList Out; // the lines of its standard output
    QString Err;
    QString Error; // why it could not be run

    QString Path(const QString& name) const { return Dir.filePath(name); }

    // Runs the program's own copy, so that its program directory is this one.
    bool Install() {
        const QString copy = Path(QStringLiteral("transceiver-upload-cli"));
        if (!Dir.isValid() || !QFile::copy(Program, copy)) {
            Error = QStringLiteral("cannot copy the program into ") + Dir.path();
            return false;
        }
        Program = copy;
        return true;
    }

    bool Run(const QStringList& arguments, const QProcessEnvironment& environment,
             int limitMs = 240000) {
        QProcess process;
        process.setProgram(Program);
        process.setArguments(arguments);
        process.setWorkingDirectory(Dir.path());
        process.setProcessEnvironment(environment);
        process.start();
        if (!process.waitForFinished(limitMs)) {
            process.kill();
            process.waitForFinished();
            Error = QStringLiteral("the program did not end within %1 s").arg(limitMs / 1000);
        }
        Out = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n');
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
};
