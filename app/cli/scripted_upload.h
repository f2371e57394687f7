#pragma once
// One upload from the command line: the program's own forms, unseen, taken through the wizard
// as a technician would take them (Start, the comms dialog, the address, Use address above or
// Search, the file chooser, START UPLOAD, Close), with what the window shows going to the
// console and the way the sequence ended as the exit status.
#include "app/cli/cli_options.h"
#include "app/cli/done_units.h"
#include "app/cli/exit_status.h"
#include "app/cli/shown_texts.h"
#include "app/cli/stop_signals.h"
#include "app/cli/wizard_driver.h"
#include "app/line_away.h"
#include "app/program.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>

#include <optional>

class Console;

class ScriptedUpload {
public:
    ScriptedUpload(const CliOptions& options, Console& console);
    ExitStatus Run();

    // The stages in their order; each gives the ending, or nothing when the next may follow.
    using Ending = std::optional<ExitStatus>;
    // Up to the unit found at the address, or the ending that says why it was not.
    Ending ReachUnit();
    // Once the unit has been reached: the image checked and uploaded.
    ExitStatus UploadImage();
    // What the window shows of the unit found ("KOVI/MERO on address: ...").
    QString UnitLine() const;
    // The device of the port this run opened.
    QString DevicePath() const;
    // Once the unit has been reached: whether the history shows it to hold the image already.
    std::optional<DoneUpload> AlreadyDone();
    void Close();

private:
    ExitStatus Sequence();
    ExitStatus CheckAndUpload();
    void SayWhereFilesGo();
    Ending CheckAgainstDialog();
    Ending OpenLink();
    Ending CheckLink();
    Ending CheckFile();
    ExitStatus Upload();
    // --restore: the backup file's lines sent once the unit has been found.
    ExitStatus RestoreBackup();
    // Lets the engine run until it stops. False when it was given up in a wait without end, or
    // a signal came.
    bool AwaitEngine();
    // A run given up or interrupted: what can safely be done is done, and what it leaves is said.
    ExitStatus Stopped();
    // "FAC=D " for a unit that was only put in factory mode; true when it took it.
    bool LeaveFactoryMode();
    void SayLeftBehind(const QString& unitState);
    // An earlier run at this port and address that did not finish its restore is said, and its
    // backup handed to the engine.
    void SayEarlierRun();
    ExitStatus Fault();
    // A run that would end as complete, but whose capture log could not be written.
    ExitStatus CaptureKept(ExitStatus status) const;

    const CliOptions& FOptions;
    Console& FConsole;
    Program P;
    WizardDriver W;
    ShownTexts Texts;
    QList<QByteArray> FBackupLines;
    StopSignals FSignals;
    QString FSignal; // the first signal that came, empty while none has
    int FSignalCount = 0;
    QEventLoop* FEngineLoop = nullptr; // AwaitEngine's, while it runs
    // A line that flaps lost and back is one wait for --give-up-after, across the engine's waits.
    LineAway FLineAway;
    QElapsedTimer FClock;
};
