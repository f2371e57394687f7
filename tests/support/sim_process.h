#pragma once
// transceiver-sim run as a separate process on a pseudo-terminal, as a technician's unit would
// sit on a COM port: started with its options, its state file and flash file in a directory of
// its own, and stopped with SIGTERM (which makes it write its flash file a last time).
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SimProcess {
public:
    // `options` go to transceiver-sim as they stand; --state and --flash-out are added.
    // `program` is the simulator to run: the one built beside the tests when empty.
    explicit SimProcess(QStringList options = {}, const QString& program = QString());
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator and waits for the slave path it prints first and for its first state
    // file. On failure Error() says why.
    bool Start();
    // SIGTERM, then waits for the exit; true when it ended by itself with exit code 0.
    bool Stop();

    QString SlavePath() const { return FSlavePath; }
    // For signals a test sends itself (a unit that hangs, a line that is cut).
    qint64 ProcessId() const { return FProcess.processId(); }
    QString Error() const { return FError; }
    // What the simulator wrote to its standard error (the start line, complaints).
    QString Diagnostics();

    // The unit's state as last written (empty object when it cannot be read).
    QJsonObject State() const;
    // The flash as last written (at a reset and at exit); empty when not written yet.
    QByteArray Flash() const;

private:
    QTemporaryDir FDir;
    QStringList FOptions;
    QProcess FProcess;
    QString FSlavePath;
    QString FError;
    QByteArray FStderr;
};

// The configuration and factory maps of a state, as text for comparing and for messages.
QString ValuesText(const QJsonObject& state, const char* key);
