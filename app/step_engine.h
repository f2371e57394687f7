#pragma once
// The step engine: the whole upload sequence as numbered steps, one step per 50 ms tick of the
// main window's timer. Each tick sends one command, or looks once for the awaited reply, or
// counts one tick of a pause; nothing in a tick waits for the unit.
#include "app/engine_outcome.h"
#include "app/paced_progress.h"
#include "app/request_turnaround.h"
#include "app/unfinished_run.h"
#include "app/unit_answer_check.h"
#include "app/unit_identity.h"
#include "files/config_list.h"
#include "files/download_block.h"
#include "files/image_file.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QColor;
class QLabel;
class TForm1;
class TForm2;
class TSerialComms;
namespace Ui {
class TForm1;
}

// What runs a step: a tick of Timer1, or, with "Fast download" ticked, a reply that has arrived
// and waited out the line's turnaround.
enum class StepCause { Tick, Request };

class StepEngine {
public:
    explicit StepEngine(TForm1& form);

    // Every step runs through here, whatever caused it. A request step takes the awaited reply,
    // counts no tick, and runs on through the steps that follow until one sends or pauses.
    void Step(StepCause cause);
    // One tick of Timer1.
    void Tick() { Step(StepCause::Tick); }
    // The port's receive notification, after the text has reached the reply buffer: with "Fast
    // download" ticked a complete reply line starts the turnaround, after which a request step
    // runs.
    void ReplyReceived();
    // Milliseconds from a reply's line feed to what answers it, at least; the terminal front
    // end's --turnaround-ms. The longest leaves a reply and its turnaround well inside the
    // shortest reply time-out of the listed rates (14 ticks at 57600).
    static constexpr int LeastTurnaroundMs = 2;
    static constexpr int LongestTurnaroundMs = 400;
    int TurnaroundMs = LeastTurnaroundMs;
    RequestTurnaround& Turnaround() { return FTurnaround; }

    // How the last stretch ended; Ending None while one runs. Set when StepNo becomes 0.
    EngineOutcome Outcome;
    // Told after a step that moved the engine into another stretch, or ended one: the upload
    // history follows the run from here.
    std::function<void()> StretchChanged;
    // What the line has cost so far, counted over the life of the engine.
    struct LineCounts {
        int BlocksSent = 0;  // frames of blocks not sent before
        int BlocksAgain = 0; // frames of a block sent again (asked for again, or timed out)
        int Timeouts = 0;    // waits that ran out
        int Commands = 0;    // commands sent, a command sent again counted again
        int LineLost = 0;    // times the line went away
        qint64 MsAway = 0;   // how long it was away, all told, until it came back
    };
    LineCounts Counts;
    // The progress line and gauge of the blocks; the main window's timer ticks it.
    PacedProgress Progress;
    // The stretch of a step, and of the present one.
    EngineStretch StretchOf(int16_t step) const;
    EngineStretch Stretch() const;
    // From reading the configuration to leaving factory mode: the run panel shows its progress.
    static bool IsUploadStretch(EngineStretch stretch);
    // The present wait is one the sequence repeats without limit while the unit does not
    // answer as expected (a block asked for again, the three rates after the reset, ...).
    bool RepeatsWithoutLimit() const;

    // Sends the lines of a backup file to the unit at the address above, each awaited as the
    // restore awaits it; the outcome says how many settings the unit took, or which not.
    void StartBackupRestore(const QList<QByteArray>& lines);

    // Shared routines of all steps.
    void SendAndAdvance(const QByteArray& Address, const QByteArray& Command,
                        bool WithAddress = true);
    QByteArray AwaitReply(const QByteArray& Expected, int16_t TimeoutStep, int16_t SuccessStep);
    int16_t SetCommsPort(int16_t Index);
    static QByteArray BaudCodeText(int16_t Index);
    // The index of a rate among the seven listed rates, -1 when it is none of them.
    static int16_t ListedBaudIndex(int rate);

    // Engine state.
    int16_t StepNo = 0;
    int16_t WaitTicks = 0;
    int16_t ReplyTimeout = 40;
    QByteArray ReplyLine;
    bool ReplyTimedOut = false; // the last AwaitReply that ended did so by its timeout
    QString WaitDescription;
    int16_t SettleTicks = 0;

    // Link check and baud search.
    int16_t UploadBaudIndex = 0;
    int16_t StartBaudIndex = 0;
    int16_t SearchBaudIndex = 0;
    QByteArray OldVersion;

    // Image file.
    QString ImageFileName;
    ImageFile Image;
    QByteArray ImageLine;
    bool ImageFileOpen = false;

    // Configuration backup and factory mode.
    ConfigList Config;
    int16_t ConfigIndex = 0;
    std::array<QByteArray, 8> FactoryQueries{}; // entries 1..7
    std::array<QByteArray, 8> FactoryReplies{};
    int16_t FactoryIndex = 0;
    int16_t FactoryCount = 0;
    double UploadStartTime = 0;

    // Flash download.
    DownloadBlock Block;
    int16_t ResetWaitTicks = 0;
    // The fixed wait after "RESETTING", in ticks. With "Fast download" ticked the search starts
    // after FirstResetLookTicks and asks quickly at each rate until the fixed wait has passed;
    // from then on it goes as without the box.
    static constexpr int16_t ResetWaitLength = 143;
    static constexpr int16_t FirstResetLookTicks = 10;
    // Ticks since "RESETTING", counted while the unit is looked for.
    int16_t ResetSearchTicks = 0;

    // Recovery and restore.
    int16_t RecoveryBaudIndex = 0;
    double NewVersionValue = 0;
    int16_t FinalBaudIndex = 0;
    QByteArray NewVersion;

    // Entries that could not be read before the upload or got no reply to their restore, by
    // name ("UFQ", "EID M"), in the order they were lost.
    QStringList NotRestored;
    // Sends of the entry now handled that went unanswered; a backup query or a restore command
    // goes out at most EntryTryLimit times.
    int16_t EntryTries = 0;
    static constexpr int16_t EntryTryLimit = 3;

    // The backup file written before the download. Without BackupFileRequired (the terminal
    // front end's --no-backup-file) a backup that cannot be saved is reported and the upload
    // goes on with the values in memory; with it the unit leaves factory mode and the engine
    // stops with BackupNotSaved, for the technician to choose.
    bool BackupFileRequired = true;
    bool BackupWaived = false;        // chosen for this upload: on without a backup file
    QString BackupPath;               // the file this upload saved, empty while none
    QString BackupProblem;            // why the last attempt could not save it
    bool BackupLeaveAnswered = false; // the unit answered "FAC=D " after the failure
    bool FactoryModeAgain = false;    // step 44 entered after the choice: on to step 62
    // After BackupNotSaved: factory mode again, then the backup tried again (Retry), or the
    // download without one (the restore after it still uses the values read).
    void RetryBackup();
    void UploadWithoutBackupFile();
    // Told when a stretch ends, after the outcome is recorded.
    std::function<void(const EngineOutcome&)> Stopped;

    // Restore from a backup file.
    QList<QByteArray> BackupLines;
    int16_t BackupIndex = 0;        // from 1, the line now handled
    bool BackupLineRefused = false; // the unit refused a factory entry: it goes again
    int BackupRestored = 0;
    // The file's identity and the unit's, read before anything is written; another unit's file
    // goes in only when AllowOtherUnit says it is meant for this one.
    UnitIdentity FileIdentity;
    UnitIdentity FoundIdentity;
    bool AllowOtherUnit = false;
    bool IdentityDiffers = false;

    // The backup of an earlier run at this port and address that did not finish its restore,
    // set by the front end before START UPLOAD: the restore takes it instead of the values read
    // when they are not its own. Empty: none.
    QString EarlierBackup;
    // The link check found the unit's boot loader in a flash download left unfinished: START
    // UPLOAD sends the image again at once and restores the settings from EarlierBackup.
    bool UnitInDownload = false;
    // Told of what the run does beyond its usual course (an earlier backup taken), in words.
    std::function<void(const QString&)> OnNotice;
    // The record of an earlier run at the port and address above, if one did not finish.
    std::optional<UnfinishedRun> EarlierRun();
    // The record of this run: is there one, and where it stands; brought up to date now (the
    // front end does so before it leaves an interrupted run).
    bool Recording() const { return FRecording; }
    const UnfinishedRun& RunRecord() const { return FRun; }
    void KeepRunRecord();
    // The settings are back at this port and address: its record, this run's or an earlier
    // one's, is dropped.
    void FinishRunRecord();
    // What the restore will send, as the backup file holds it.
    QList<QByteArray> RestoreCommands() const;

    // The unit's identity as this upload's backup read it (its CID and factory serial, where
    // read so far): a line that comes back before the reset is taken only when the unit answers
    // as this one.
    UnitIdentity ReadIdentity;

    // A reply is awaited now: the last send opened an exchange that no reply or time-out closed.
    // Once the image is out, "UPLOAD DONE" goes on the next tick whatever the unit says; with
    // "Fast download" ticked, once the unit has answered the last frame (or its wait has run
    // out), for that tick may come while the unit is still writing it. While a line that came
    // back is asked who answers, the step's reply is not awaited.
    bool AwaitsReply() const;

    // The line to the unit is lost and the engine holds its step until it is back.
    bool HeldForLostLine() const { return FLostLabel != nullptr; }

private:
    void RunStep(StepCause cause);
    // Once per tick, before the step: true when the step is held because the line is lost.
    // A held step sends nothing and counts no wait; when the line is back, the exchange that
    // the loss interrupted is done again.
    bool HoldForLostLine();
    bool UsesLine(int16_t step) const;
    void ShowLineLost();
    void ShowLineBack();
    // The command or block of the open exchange, sent again.
    void SendAgain();
    // The line is back: true while the unit is asked who it is, or when another unit answered
    // and the wait goes on.
    bool AskWhoIsBack(bool back);
    // The unit runs its own firmware (or was just sent into its download) and its identity is
    // known from the backup: one that comes back is asked who it is.
    bool AnswerCheckApplies() const;
    UnitAnswerCheck FAnswerCheck;

    // Ends the stretch: StepNo 0, and the outcome recorded.
    void Stop(EngineEnding ending, const QString& description = {});
    // The stretch of the last step that was no time-out report.
    EngineStretch FWorkStretch = EngineStretch::Idle;
    // A wait's tick counted: true, with StepNo at TimeoutStep, once it has timed out.
    bool CountWaitTick(int16_t TimeoutStep);
    // The reply line for `Expected` when the buffer holds it to its line feed (then emptied and
    // StepNo at SuccessStep); empty otherwise.
    QByteArray TakeReply(const QByteArray& Expected, int16_t SuccessStep);
    // Where the line feed after `Expected` stands in the reply buffer; 0 while there is none.
    int ReplyEnd(const QByteArray& Expected);
    bool FastDownload();
    // A step that counts ticks of a pause: a request step stops before it, so that every pause
    // keeps its length in ticks.
    static bool IsPauseStep(int16_t step);
    // After a request step took its reply: the steps that follow, each at once, until one sends,
    // pauses or ends the stretch.
    void RunOnAfterReply();
    // With "Fast download" ticked, a tick that runs a step which may send is held while the
    // line is busy and runs once nothing has arrived for the turnaround: true when held.
    bool HoldForBusyLine();
    void ReleaseHeldTick();
    // The quick search after the reset: "Fast download" ticked and the fixed wait not yet over.
    bool QuickResetSearch();
    // Ticks of a quick look at a rate: "RET?" and its reply on the line, the turnaround, and a
    // margin for the unit.
    int16_t QuickLookTicks(int rate) const;
    // A quick look has just timed out and the search goes on at another rate.
    bool QuickLookOver();
    // Puts a command on the line and counts it; what awaits it is the caller's.
    void SendCommand(const QByteArray& Address, const QByteArray& Command, bool WithAddress);

    // The address in the address box, as the engine sends it.
    QByteArray DevAddr() const;
    void Settle(int16_t length, int16_t nextStep);
    // After a wait for the entry `name` has ended: true when it timed out and the entry is to
    // be sent again. Otherwise the tries start over for the next entry.
    bool RetryEntry(const QByteArray& name);
    // The entry `name` is lost: named in the report and in the capture log.
    void NoteNotRestored(const QByteArray& name, const char* reason);
    // Writes the saved entries, as the restore will send them, to a file in the program
    // directory before the download starts and shows where they went. False when they could
    // not be saved and `required`: the upload must not go on, BackupProblem says why.
    bool SaveBackupFile(bool required);
    // Where the backup went, or why it did not, on the run panel.
    void ShowBackupLine(const QColor& colour, const QString& text);
    // The record of this run (see RunRecord): made once the backup is saved, kept at each new
    // stretch, dropped once the settings are back.
    void StartRunRecord(const QString& backupPath);
    void KeepRunRecordAtNewStretch();
    QString PortDevice();
    UnfinishedRuns Runs();
    // Before the download: true when the earlier backup was taken for the restore.
    bool TakeEarlierBackup();
    // The restore's entries made from the lines of a backup file.
    void TakeRestoreFrom(const QList<QByteArray>& lines);
    // Step 100 for a unit found in its flash download.
    bool ResumeInDownload();
    void Notice(const QString& text);
    bool FRecording = false;
    UnfinishedRun FRun;

    // Phases, each in its own file, in step order.
    bool LinkCheckStep(); // 10-35, 923-929
    // The reply to "RET?" is a boot loader's block request: to SuccessStep, UnitInDownload.
    bool FoundInDownload(int16_t SuccessStep);
    void ShowOtherPrograms();
    bool FileCheckStep();     // 41-42
    bool ConfigBackupStep();  // 100-102, 44-49
    bool FlashDownloadStep(); // 62-76
    bool ResetRecoveryStep(); // 498-541
    bool RecoveryTryStep();   // 498-518, the three rates after the reset
    int16_t RecoveryTryBaudIndex(int tryNo) const;
    bool RestoreStep();        // 81-89, 110-112, 148-155
    bool BackupRestoreStep();  // 160-166
    bool BackupNotSavedStep(); // 56, 57
    void EnterFactoryModeAgain();
    bool RestoreIdentityStep(); // 167-171
    void AskIdentity(const QByteArray& query, bool wanted, QByteArray& value);
    void TimeoutReportStep(); // 98, 99

    // The exchange in progress: what was last sent, and whether its reply is still awaited.
    bool FExchangeOpen = false;
    bool FLastWasBlock = false;
    QByteArray FLastAddress;
    QByteArray FLastCommand;
    bool FLastWithAddress = true;
    // A wait looked at while the line is lost neither counts nor times out.
    bool FWaitHeld = false;
    // What runs the present step; a step run on after another is no tick of its own.
    StepCause FCause = StepCause::Tick;
    bool FRunningOn = false;
    bool FTickTookReply = false; // the step of this tick took its awaited reply
    // What the wait of step FAwaitedStep looks for; known once the wait has looked once.
    QByteArray FAwaited;
    int16_t FAwaitedStep = 0;
    // The label that shows the lost line, and what it showed before.
    QLabel* FLostLabel = nullptr;
    QElapsedTimer FLostSince;
    // The block of the last frame sent, to tell a block sent again from a new one.
    int32_t FFramedBlock = -1;
    QByteArray FFrame; // the bytes of the frame being sent
    // What StretchChanged was last told about.
    EngineStretch FToldStretch = EngineStretch::Idle;
    EngineEnding FToldEnding = EngineEnding::None;
    void TellStretch();
    QString FUsualText;
    QPalette FUsualPalette;

    TForm1& Form1;
    Ui::TForm1& ui;
    RequestTurnaround FTurnaround;
    // Since the last arrival of anything on the line, in the fast download.
    QElapsedTimer FLastHeard;
    bool LineBusy() const;
    // The tick held for a busy line, run once it has been quiet for the turnaround.
    QTimer FHeldTick;
    bool FTickHeld = false;
    int16_t FTicksWhileHeld = 0; // timer ticks that came while one was held
    TSerialComms& SerialComms();
};
