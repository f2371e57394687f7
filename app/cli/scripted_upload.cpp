#include "app/cli/scripted_upload.h"

#include "app/backup_lines.h"
#include "app/cli/console.h"
#include "app/cli/json_events.h"
#include "app/cli/left_behind.h"
#include "app/cli/stages.h"
#include "app/unit_left.h"
#include "link/comm_layer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QLocale>

namespace {
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}
} // namespace

ScriptedUpload::ScriptedUpload(const CliOptions& options, Console& console)
    : FOptions(options), FConsole(console), W(P), Texts(W, console),
      // With --repeat Ctrl-C asks the loop to end once the unit in hand is done.
      FSignals(!options.Repeat) {
    W.OnBox = [this](const QString& message) { FConsole.ErrorBox(message); };
    // Said once, on the error output: the upload goes on without it.
    P.History.OnProblem = [this](const QString& problem) { FConsole.Problem(problem); };
    if (options.HistoryDb)
        P.History.UseServer(*options.HistoryDb);
    // With --repeat only a unit reached is a run of the history: the quiet tries of the port
    // before it are not (UploadImage).
    if (!options.Repeat)
        P.History.Enable();
    FClock.start();
    W.FastDownload = options.Fast;
    FSignals.OnSignal = [this](const QString& name) {
        if (FSignal.isEmpty())
            FSignal = name;
        ++FSignalCount;
        if (FEngineLoop)
            FEngineLoop->quit();
    };
    P.Form1.Engine.OnNotice = [this](const QString& text) { FConsole.Line(text); };
    // The choice after a backup that cannot be saved is the command line's, not a box's.
    P.Form1.OfferBackupChoice = false;
    P.Form1.Engine.BackupFileRequired = !options.NoBackupFile;
    if (options.TurnaroundMs > 0)
        P.Form1.Engine.TurnaroundMs = options.TurnaroundMs;
    if (!options.Device.isEmpty()) {
        // For this process only: the port the dialog opens is this device.
        const QByteArray device = options.Device.toLocal8Bit();
        W.BeforeOpenPort = [device](const QString& port) {
            qputenv(QByteArray("UPLOAD_COM") + port.toLatin1(), device);
        };
    }
}

ExitStatus ScriptedUpload::Run() {
    const ExitStatus status = Sequence();
    // Before the window closes the capture log, which names the run's end.
    P.History.Finish(int(status));
    Close();
    SayRunEnd(FConsole, int(status), P.History);
    return status;
}

ExitStatus ScriptedUpload::Sequence() {
    if (!FOptions.Restore.isEmpty()) {
        // Refused before anything is opened or sent.
        const BackupFileLines backup = ReadBackupFile(FOptions.Restore);
        if (!backup.Problem.isEmpty()) {
            FConsole.Line(backup.Problem);
            return ExitStatus::FileCheckFailed;
        }
        FBackupLines = backup.Lines;
    }
    if (const Ending ending = ReachUnit())
        return *ending;
    if (!FOptions.Restore.isEmpty())
        return CaptureKept(RestoreBackup());
    return UploadImage();
}

ScriptedUpload::Ending ScriptedUpload::ReachUnit() {
    if (const Ending ending = CheckAgainstDialog())
        return *ending;
    if (!W.ShowWindow())
        return Fault();
    SayWhereFilesGo();
    P.SerialComms.CaptureFileName = FOptions.CaptureFile;
    if (FOptions.Capture && !W.ClickMain("BtnCaptureFile"))
        return Fault();
    // Begun before the port opens, so that a run whose port fails is kept too; after the
    // capture log is on, which names the run.
    if (P.History.Enabled()) {
        P.History.Begin(FOptions.Restore.isEmpty() ? QStringLiteral("upload")
                                                   : QStringLiteral("restore"));
        SayRunBegun(FConsole, P.History);
    }
    // A log asked for and not written is no success; the error box said where and why.
    if (FOptions.Capture && !P.SerialComms.CaptureEnabled)
        return ExitStatus::FileCheckFailed;
    Texts.Check();
    for (Ending (ScriptedUpload::*stage)() :
         {&ScriptedUpload::OpenLink, &ScriptedUpload::CheckLink}) {
        if (const Ending ending = (this->*stage)())
            return *ending;
        if (!FSignal.isEmpty())
            return Stopped();
    }
    return std::nullopt;
}

ExitStatus ScriptedUpload::UploadImage() {
    if (!FOptions.Repeat)
        return CheckAndUpload();
    P.History.Enable();
    P.History.Begin(QStringLiteral("upload"));
    SayRunBegun(FConsole, P.History);
    const ExitStatus status = CheckAndUpload();
    P.History.Finish(int(status));
    SayRunEnd(FConsole, int(status), P.History);
    return status;
}

ExitStatus ScriptedUpload::CheckAndUpload() {
    if (const Ending ending = CheckFile())
        return *ending;
    if (!FSignal.isEmpty())
        return Stopped();
    return CaptureKept(Upload());
}

ExitStatus ScriptedUpload::CaptureKept(ExitStatus status) const {
    // The run itself may have gone well; the log that was to record it is cut off.
    if (status == ExitStatus::Complete && P.SerialComms.CaptureFailed)
        return ExitStatus::FileCheckFailed;
    return status;
}

QString ScriptedUpload::UnitLine() const {
    return W.Text("Label8");
}

QString ScriptedUpload::DevicePath() const {
    return CommLayer::DevicePath(QStringLiteral("COM%1").arg(P.SerialComms.Serial1.Port()));
}

// Said once: an installed program keeps its files in the user's data folder, where a
// technician would not look for the backup otherwise.
void ScriptedUpload::SayWhereFilesGo() {
    const QString folder = P.SerialComms.ProgramDir;
    if (QDir(folder) == QDir(QCoreApplication::applicationDirPath()))
        return;
    FConsole.Line(
        QStringLiteral(
            "comms.txt, Capture.txt, the settings backups and the upload history are kept in %1")
            .arg(QDir::toNativeSeparators(folder)));
}

std::optional<DoneUpload> ScriptedUpload::AlreadyDone() {
    const StepEngine& engine = P.Form1.Engine;
    // As long as the engine waits for a reply at this rate, in its 50 ms ticks.
    const int waitMs = 50 * qMax<int>(20, engine.ReplyTimeout);
    const QString serial =
        AskFactorySerial(P.SerialComms, W.Main<QLineEdit>("DevAddr")->text().toLatin1(), waitMs);
    // A server known to be away is not asked: its time-out would hold up every unit.
    return FindDoneUpload(P.History.HistoryPath(), P.History.ServerTaking(), serial, FOptions.Image,
                          QString::fromLatin1(engine.OldVersion));
}

ScriptedUpload::Ending ScriptedUpload::CheckAgainstDialog() {
    const auto* ports = W.Comms<QComboBox>("CommPortBox");
    if (FOptions.Port > 0 && ports->findText(QString::number(FOptions.Port)) < 0) {
        FConsole.Problem(QStringLiteral("the comms dialog offers no port %1; it offers %2")
                             .arg(FOptions.Port)
                             .arg(Items(ports).join(QStringLiteral(", "))));
        return ExitStatus::BadArguments;
    }
    return std::nullopt;
}

ScriptedUpload::Ending ScriptedUpload::OpenLink() {
    const bool open = W.StartToAddressPanel(FOptions.Port, FOptions.Baud);
    Texts.Check();
    if (open)
        return std::nullopt;
    const auto* status = W.Comms<QLabel>("Label7");
    if (P.SerialComms.LastOpen != PortOpenResult::Failed)
        return Fault();
    // The reason the system gave, which the window shows as the line's tooltip.
    if (!status->toolTip().isEmpty())
        FConsole.Line(status->toolTip());
    return ExitStatus::LinkCheckFailed;
}

ScriptedUpload::Ending ScriptedUpload::CheckLink() {
    if (!FOptions.Address.isEmpty() && FOptions.Address != W.Main<QLineEdit>("DevAddr")->text() &&
        !W.EnterAddress(FOptions.Address))
        return Fault();
    if (!W.ClickMain(FOptions.Search ? "BtnOverrideAddr" : "BtnDefAddr"))
        return Fault();
    SayEarlierRun();
    Texts.Check(); // what the button itself wrote, before the first tick writes over it
    if (!AwaitEngine())
        return Stopped();
    if (P.Form1.Engine.Outcome.Ending != EngineEnding::UnitFound && !FOptions.Search &&
        !P.Form1.Engine.EarlierBackup.isEmpty()) {
        // After its reset a unit answers at the rate its new firmware starts at.
        FConsole.Line(QStringLiteral("The earlier run may have left the unit at another rate: "
                                     "searching every rate"));
        if (!W.ClickMain("BtnOverrideAddr"))
            return Fault();
        Texts.Check();
        if (!AwaitEngine())
            return Stopped();
        // The earlier run found the unit at the rate given: that is the rate it goes back to.
        P.Form1.Engine.StartBaudIndex = P.Form1.Engine.UploadBaudIndex;
    }
    if (P.Form1.Engine.Outcome.Ending != EngineEnding::UnitFound)
        return ExitStatus::LinkCheckFailed;
    return std::nullopt;
}

ScriptedUpload::Ending ScriptedUpload::CheckFile() {
    if (!W.NameFile(FOptions.Image))
        return Fault();
    if (P.Form2.result() != 1) {
        FConsole.Problem(QStringLiteral("the file chooser did not take %1").arg(FOptions.Image));
        return ExitStatus::FileCheckFailed;
    }
    if (!AwaitEngine())
        return Stopped();
    if (P.Form1.Engine.Outcome.Ending != EngineEnding::ImageGood)
        return ExitStatus::FileCheckFailed;
    return std::nullopt;
}

ExitStatus ScriptedUpload::Upload() {
    if (!W.StartUpload())
        return Fault();
    Texts.Check();
    if (!AwaitEngine())
        return Stopped();
    switch (P.Form1.Engine.Outcome.Ending) {
    case EngineEnding::Complete:
        return ExitStatus::Complete;
    case EngineEnding::CompleteNotRestored:
        return ExitStatus::NotRestored;
    case EngineEnding::TimedOut:
    case EngineEnding::FileError:
        if (P.Form1.Engine.Recording())
            SayLeftBehind(UnitLeftState(P.Form1.Engine));
        return ExitStatus::UploadFailed;
    case EngineEnding::BackupNotSaved:
        FConsole.Problem(P.Form1.Engine.Outcome.Description +
                         QStringLiteral(" (--no-backup-file goes on without a backup file)"));
        return ExitStatus::BackupNotSaved;
    default:
        return Fault();
    }
}

ExitStatus ScriptedUpload::RestoreBackup() {
    StepEngine& engine = P.Form1.Engine;
    engine.AllowOtherUnit = FOptions.OtherUnit;
    engine.StartBackupRestore(FBackupLines);
    if (!AwaitEngine())
        return Stopped();
    const EngineOutcome& outcome = engine.Outcome;
    // The unit has a backup's settings again: an earlier run's record there is done with.
    if (outcome.Ending == EngineEnding::Complete ||
        outcome.Ending == EngineEnding::CompleteNotRestored)
        engine.FinishRunRecord();
    if (engine.IdentityDiffers) {
        FConsole.Line(outcome.Ending == EngineEnding::OtherUnit
                          ? QStringLiteral("%1 is another unit's settings: nothing was written.")
                                .arg(FOptions.Restore)
                          : QStringLiteral("%1 is another unit's settings: written into this "
                                           "unit, as --other-unit asks.")
                                .arg(FOptions.Restore));
        FConsole.Line(QStringLiteral("  the file: ") + engine.FileIdentity.Text());
        FConsole.Line(QStringLiteral("  the unit: ") + engine.FoundIdentity.Text());
    }
    switch (outcome.Ending) {
    case EngineEnding::OtherUnit:
        FConsole.Line(QStringLiteral("Not restored: the unit is not the one the file was saved "
                                     "from (--other-unit writes it all the same)"));
        return ExitStatus::OtherUnit;
    case EngineEnding::Complete:
        FConsole.Line(QStringLiteral("Restored %1 settings").arg(outcome.Restored));
        return ExitStatus::Complete;
    case EngineEnding::CompleteNotRestored:
        FConsole.Line(QStringLiteral("Not restored: ") +
                      outcome.NotRestored.join(QStringLiteral(", ")));
        return ExitStatus::NotRestored;
    case EngineEnding::TimedOut:
        FConsole.Line(QStringLiteral("Timed out ") + outcome.Description);
        return ExitStatus::UploadFailed;
    default:
        return Fault();
    }
}

bool ScriptedUpload::AwaitEngine() {
    const StepEngine& engine = P.Form1.Engine;
    const qint64 limitMs = qint64(FOptions.GiveUpSeconds) * 1000;
    bool givenUp = false;
    // How long the engine has been in a wait without end: from when it entered it, or from
    // the last new thing the window showed in it.
    bool waiting = false;
    QElapsedTimer waitBegan;
    QEventLoop loop;
    const int signalsBefore = FSignalCount;
    // After each tick, and after the texts have been looked at on it.
    QObject::connect(&P.Form1.Timer1, &QTimer::timeout, &loop, [&] {
        if (engine.StepNo == 0) {
            loop.quit();
            return;
        }
        const bool wasWaiting = waiting;
        waiting = engine.RepeatsWithoutLimit();
        if (waiting && !wasWaiting)
            waitBegan.start();
        FLineAway.Look(engine.HeldForLostLine(), LineAway::ProgressOf(engine), FClock.elapsed());
        if ((waiting && qMin(waitBegan.elapsed(), Texts.MsSinceChange()) >= limitMs) ||
            FLineAway.AwayMs(FClock.elapsed()) >= limitMs) {
            givenUp = true;
            loop.quit();
        }
    });
    if (engine.StepNo != 0 && FSignalCount == signalsBefore) {
        FEngineLoop = &loop;
        loop.exec();
        FEngineLoop = nullptr;
    }
    Texts.Check();
    if (FSignalCount != signalsBefore)
        return false;
    if (givenUp && engine.HeldForLostLine())
        FConsole.Problem(QStringLiteral("gave up: the line to the unit is lost (%1) and %2 has "
                                        "not come back within %3 s, while %4 (step %5)")
                             .arg(P.SerialComms.Line.Reason(), P.SerialComms.Line.Port())
                             .arg(FOptions.GiveUpSeconds)
                             .arg(StageOf(engine))
                             .arg(engine.StepNo));
    else if (givenUp)
        FConsole.Problem(QStringLiteral("gave up: nothing new shown for %1 s while %2 (step %3); "
                                        "the window shows \"%4\"")
                             .arg(FOptions.GiveUpSeconds)
                             .arg(StageOf(engine))
                             .arg(engine.StepNo)
                             .arg(W.Text("Label2")));
    return !givenUp;
}

void ScriptedUpload::SayEarlierRun() {
    StepEngine& engine = P.Form1.Engine;
    const std::optional<UnfinishedRun> run = engine.EarlierRun();
    if (!run)
        return;
    FConsole.Line(QStringLiteral("An earlier run at address %1 on %2 did not finish: it left the "
                                 "unit %3 (started %4). Its backup is %5")
                      .arg(QString::fromLatin1(run->Address), run->Port,
                           UnitStateAt(run->Stretch, run->BlockNo, run->BlockCount),
                           QLocale::system().toString(run->Started, QLocale::ShortFormat),
                           run->BackupPath));
    if (FOptions.Restore.isEmpty())
        FConsole.Line(QStringLiteral("Where the unit's settings are not those of that backup, "
                                     "they are restored from it"));
    engine.EarlierBackup = run->BackupPath;
}

ExitStatus ScriptedUpload::Stopped() {
    StepEngine& engine = P.Form1.Engine;
    if (!FSignal.isEmpty())
        FConsole.Line(QStringLiteral("Interrupted by %1 while %2 (step %3)")
                          .arg(FSignal, StageOf(engine))
                          .arg(engine.StepNo));
    // The engine goes no further: nothing more is sent unless it is said here.
    P.Form1.Timer1.stop();
    engine.Turnaround().Disarm();
    const QString state = UnitLeftState(engine);
    SayLeftBehind(LeaveFactoryMode() ? QStringLiteral("found as it was: factory mode left again")
                                     : state);
    return FSignal.isEmpty() ? ExitStatus::GivenUp : ExitStatus::Interrupted;
}

bool ScriptedUpload::LeaveFactoryMode() {
    StepEngine& engine = P.Form1.Engine;
    // Nothing else is safe: in the download a word could land in the flash, and after the reset
    // the restore must run whole. A lost line takes nothing.
    const EngineStretch stretch = StretchLeft(engine);
    if ((stretch != EngineStretch::FactoryEntry && stretch != EngineStretch::BackupNotSaved) ||
        engine.HeldForLostLine())
        return false;
    FConsole.Line(QStringLiteral("Leaving factory mode (FAC=D)..."));
    engine.StartBackupRestore({"FAC=D "});
    P.Form1.Timer1.start();
    const bool left = AwaitEngine() && engine.Outcome.Ending == EngineEnding::Complete;
    P.Form1.Timer1.stop();
    return left;
}

void ScriptedUpload::SayLeftBehind(const QString& unitState) {
    StepEngine& engine = P.Form1.Engine;
    engine.KeepRunRecord(); // the stretch and block reached, for the next run to read
    LeftBehind left;
    left.RestoreFile = FOptions.Restore;
    left.Command = CommandLine(QStringLiteral("transceiver-upload-cli"), FOptions.Arguments);
    left.UnitState = unitState;
    if (engine.HeldForLostLine())
        left.LostPort = P.SerialComms.Line.Port();
    for (const QString& line : LeftBehindLines(engine, left))
        FConsole.Line(line);
}

ExitStatus ScriptedUpload::Fault() {
    FConsole.Problem(W.Failure.isEmpty() ? QStringLiteral("the window did not do what was expected")
                                         : W.Failure);
    return ExitStatus::Fault;
}

void ScriptedUpload::Close() {
    FConsole.Finish();
    // As a technician ends a run: Close, which closes the capture log and the image file.
    if (P.Form1.isVisible() && !QApplication::activeModalWidget())
        W.ClickMain("BtnClose");
}
