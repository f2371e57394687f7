#include "app/cli/scripted_upload.h"

#include "app/backup_lines.h"
#include "app/cli/console.h"
#include "app/cli/stages.h"
#include "link/comm_layer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>

namespace {
const QString PortFailed = QStringLiteral("Port failed to open. Select again.");

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}
} // namespace

ScriptedUpload::ScriptedUpload(const CliOptions& options, Console& console)
    : FOptions(options), FConsole(console), W(P), Texts(W, console) {
    W.OnBox = [this](const QString& message) {
        FConsole.Line(QStringLiteral("Error: ") + message);
    };
    W.FastDownload = options.Fast;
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
    Close();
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
        return RestoreBackup();
    return UploadImage();
}

ScriptedUpload::Ending ScriptedUpload::ReachUnit() {
    if (const Ending ending = CheckAgainstDialog())
        return *ending;
    if (!W.ShowWindow())
        return Fault();
    P.SerialComms.CaptureFileName = FOptions.CaptureFile;
    if (FOptions.Capture && !W.ClickMain("BtnCaptureFile"))
        return Fault();
    Texts.Check();
    for (Ending (ScriptedUpload::*stage)() :
         {&ScriptedUpload::OpenLink, &ScriptedUpload::CheckLink}) {
        if (const Ending ending = (this->*stage)())
            return *ending;
    }
    return std::nullopt;
}

ExitStatus ScriptedUpload::UploadImage() {
    if (const Ending ending = CheckFile())
        return *ending;
    return Upload();
}

QString ScriptedUpload::UnitLine() const {
    return W.Text("Label8");
}

QString ScriptedUpload::DevicePath() const {
    return CommLayer::DevicePath(QStringLiteral("COM%1").arg(P.SerialComms.Serial1.Port()));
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
    if (status->text() != PortFailed)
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
    Texts.Check(); // what the button itself wrote, before the first tick writes over it
    if (!AwaitEngine())
        return ExitStatus::GivenUp;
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
        return ExitStatus::GivenUp;
    if (P.Form1.Engine.Outcome.Ending != EngineEnding::ImageGood)
        return ExitStatus::FileCheckFailed;
    return std::nullopt;
}

ExitStatus ScriptedUpload::Upload() {
    if (!W.StartUpload())
        return Fault();
    Texts.Check();
    if (!AwaitEngine())
        return ExitStatus::GivenUp;
    switch (P.Form1.Engine.Outcome.Ending) {
    case EngineEnding::Complete:
        return ExitStatus::Complete;
    case EngineEnding::CompleteNotRestored:
        return ExitStatus::NotRestored;
    case EngineEnding::TimedOut:
    case EngineEnding::FileError:
        return ExitStatus::UploadFailed;
    default:
        return Fault();
    }
}

ExitStatus ScriptedUpload::RestoreBackup() {
    P.Form1.Engine.StartBackupRestore(FBackupLines);
    if (!AwaitEngine())
        return ExitStatus::GivenUp;
    const EngineOutcome& outcome = P.Form1.Engine.Outcome;
    switch (outcome.Ending) {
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
        if (waiting && qMin(waitBegan.elapsed(), Texts.MsSinceChange()) >= limitMs) {
            givenUp = true;
            loop.quit();
        }
    });
    if (engine.StepNo != 0)
        loop.exec();
    Texts.Check();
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
