#pragma once
// Follows the runs of one program through the engine's stretches and keeps each as a row of the
// upload history: written when the run starts, brought up to date at every stretch, so that a
// run cut off anywhere leaves a row that says how far it got. A history that cannot be written
// is said once and never stops the run.
#include "app/history/run_record.h"
#include "app/step_engine.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class HistoryForwarder;
class ServerUrl;
class TForm1;
class TSerialComms;
class UploadHistory;

class RunRecorder {
public:
    RunRecorder(TForm1& form, TSerialComms& link);
    ~RunRecorder(); // a run still open is ended
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // From now on every run is kept, in ProgramDir's "history.sqlite" unless `path` is given.
    void Enable(const QString& path = QString());
    bool Enabled() const { return FEnabled; }

    // A run of `kind` ("upload", "restore", "check") starts now. Runs the engine starts are
    // begun on their own; the terminal front end begins its run before the port is opened, so
    // that a port that fails is kept too.
    void Begin(const QString& kind);
    // The run ends: the open one, or the last one when the engine has ended it already, gets
    // the exit status (none for the window).
    void Finish(std::optional<int> exitStatus = std::nullopt);
    bool RunOpen() const { return FOpen; }
    // The row as last written (or as it would have been, when the history cannot be written).
    const RunRecord& Last() const { return FRecord; }
    // Why the history is not written; empty while it is.
    const QString& Problem() const { return FProblem; }
    QString HistoryPath() const;

    // The server of a line of stations that the rows go on to, as a postgresql:// URL; empty:
    // none, whatever the settings say. Without it, the "history-db" entry of ProgramDir's
    // settings file names it, if any.
    void UseServer(const QString& url) { FServerGiven = url; }
    // The server the rows go on to (its password masked); empty: none.
    QString ServerShown() const;
    // Why the server has not taken the rows; empty while it has (or there is none).
    QString ServerProblem() const;
    // The server the rows go on to, while it takes them; null: none, or it is away.
    const ServerUrl* ServerTaking();
    // Sends what the server has not taken yet and waits a while for it.
    void SendToServer();

    // Told once, the first time the history cannot be written, and once, the first time the
    // server cannot take the rows.
    std::function<void(const QString&)> OnProblem;
    // Told after every write of the row (the event stream shows progress of the run).
    std::function<void(const RunRecord&)> Written;

private:
    void Follow();
    void Fill();
    void Write();
    void End();
    void Said(const QString& problem);
    void Stored();      // after each write of the row into the file
    void OpenHistory(); // once, at the first run or the first look at the server
    void StartForwarding();
    void Capture(const QByteArray& text);
    // The run's start in the capture log, once it is on: its kind, port, device and row.
    void SayRunInCapture();

    TForm1& FForm;
    TSerialComms& FLink;
    StepEngine& FEngine;
    std::unique_ptr<UploadHistory> FHistory;
    std::unique_ptr<HistoryForwarder> FForwarder;
    std::optional<QString> FServerGiven;
    QString FServerSetting; // what the settings named, when it is no URL
    QString FPath;
    bool FEnabled = false;
    bool FOpen = false;
    bool FUnitSaid = false;
    bool FRunSaid = false;
    RunRecord FRecord;
    QDateTime FStarted;
    StepEngine::LineCounts FCountsAtStart;
    QString FHashedImage;
    QString FProblem;
};
