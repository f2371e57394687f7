#pragma once
// One tile's front end: a transceiver-upload-cli --json --repeat process on one port, and what
// its events say of the unit in hand and of the units done. A fault in one unit's run stays in
// that process; the station only reads what it says.
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

struct RunSettings {
    QString Program; // transceiver-upload-cli
    QString Image;   // absolute
    int Baud = 9600;
    bool Fast = false;
};

// How the last unit's run ended, as the tile shows it in colour.
enum class UnitResult { None, Complete, NotRestored, Failed };

class UnitRun : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Stopping, Stopped, EndedUnexpectedly };

    explicit UnitRun(QString device, QObject* parent = nullptr);
    ~UnitRun() override;

    void Start(const RunSettings& settings);
    // Ends the loop once the unit in hand is done.
    void Stop();
    // Ends the process at once (the station closing).
    void Kill();

    QString Device() const { return FDevice; }
    State RunState() const { return FState; }
    QString Identity() const { return FIdentity; }
    QString Stage() const { return FStage; }
    int Block() const { return FBlock; }
    int Blocks() const { return FBlocks; }
    double SecondsLeft() const { return FSecondsLeft; } // negative while not known
    UnitResult Result() const { return FResult; }
    QString ResultText() const { return FResultText; }
    QString Ending() const { return FEnding; } // why the process ended, when it has
    int Passed() const { return FPassed; }
    int NotRestored() const { return FNotRestored; }
    int Failed() const { return FFailed; }
    const QStringList& Log() const { return FLog; }
    qint64 ProcessId() const { return FProcess ? FProcess->processId() : 0; }

    // One line of the process's output; public for the tests of the event reading.
    void TakeLine(const QByteArray& line);

signals:
    void Changed();

private:
    void ReadOutput();
    void Finished(int exitCode, QProcess::ExitStatus status);
    void TakeEvent(const QString& event, const QJsonObject& fields);
    void TakeEnd(const QJsonObject& fields);
    void Note(const QString& text);

    QString FDevice;
    QProcess* FProcess = nullptr;
    State FState = State::Idle;
    QString FIdentity;
    QString FStage;
    int FBlock = 0;
    int FBlocks = 0;
    double FSecondsLeft = -1;
    UnitResult FResult = UnitResult::None;
    QString FResultText;
    QString FEnding;
    int FPassed = 0;
    int FNotRestored = 0;
    int FFailed = 0;
    QStringList FLog;
};
