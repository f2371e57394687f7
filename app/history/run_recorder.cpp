/*
 * Keeps one record of the current run, FRecord, and stores it anew as the engine moves on. Enable
 * has to come first: it hooks Follow to the engine's changes of stretch, and without it Begin and
 * Finish do nothing. Follow begins a run, writes it or ends it; Begin inserts the row, and each
 * later Write has Fill gather the present state from form, link and engine and updates that row.
 * Where a server is set, a forwarder is woken after each store, and Finish waits for it a limited
 * time. A history that cannot be kept is reported once and does not stop the run.
 */
#include "app/history/run_recorder.h"

#include "app/form1.h"
#include "app/history/file_sha256.h"
#include "app/history/history_forwarder.h"
#include "app/history/unit_identity.h"
#include "app/history/upload_history.h"
#include "app/settings_file.h"
#include "app/stretch_words.h"
#include "link/port_inventory.h"
#include "link/scomm2.h"
#include "ui_form1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSysInfo>
#include <QUuid>

using C = HistoryColumn;

namespace {

// Always UTC, whatever zone the time came in: 14:05:07.250 at two hours ahead gives a text ending
// in T12:05:07.250Z. Written this way, the order of the texts is the order of the times.
QString Now(const QDateTime& at) {
    return at.toUTC().toString(Qt::ISODateWithMs);
}

// The first of the three variables that is not empty wins; with none set the text is empty, which
// Begin stores as null.
QString UserName() {
    for (const char* name : {"USER", "USERNAME", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(name);
        if (!user.isEmpty())
            return user;
    }
    return {};
}

// In a record null means not known, so an empty text must not be stored as if it were a value.
QVariant TextOrNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Endings after which the engine waits for the technician's next choice within the same run.
bool EndsRun(EngineEnding ending, const QString& kind) {
    switch (ending) {
    case EngineEnding::None:
    case EngineEnding::AddressPanelShown:
    case EngineEnding::UnitFound:
        return false;
    // A verdict on the image is the whole purpose of a check, but only a step on the way in an
    // upload or a restore, which goes on after it.
    case EngineEnding::ImageGood:
    case EngineEnding::ImageRefused:
        return kind == QLatin1String("check");
    // An ending not named above closes the run, one added to the enum later included.
    default:
        return true;
    }
}

} // namespace

RunRecorder::RunRecorder(TForm1& form, TSerialComms& link)
    : FForm(form), FLink(link), FEngine(form.Engine) {
    // Reported from the event loop, as the other file failures of a tick are: an error box
    // opened in the middle of a step would run further ticks inside it.
    OnProblem = [&link](const QString& problem) {
        // The problem is captured by value because the call runs later; with the link as its
        // context, Qt drops the call if the link is gone by then.
        QMetaObject::invokeMethod(
            &link, [&link, problem] { link.Errors.Report(problem); }, Qt::QueuedConnection);
    };
}

RunRecorder::~RunRecorder() {
    // A run still open gets its end time here. End reads the form, the link and the engine, so all
    // three must outlive the recorder.
    if (FOpen)
        End();
    // The forwarder sends what is left before it goes.
}

// Opens nothing yet: the file is opened by the first Begin or by ServerTaking. An empty path means
// the default file in the program's directory.
void RunRecorder::Enable(const QString& path) {
    FEnabled = true;
    FPath = path;
    FEngine.StretchChanged = [this] { Follow(); };
    // The same number goes into the row's Pid column, so that a mark such as {4711} in the capture
    // log leads to its row.
    FLink.Capture().RunMark = '{' + QByteArray::number(QCoreApplication::applicationPid()) + '}';
}

QString RunRecorder::HistoryPath() const {
    return FPath.isEmpty() ? FLink.ProgramDir + QLatin1String(HistoryFileName) : FPath;
}

// Tried once only. After a failure FHistory stays set but closed, so users of it ask IsOpen, or
// check that the record has a row id, before writing.
void RunRecorder::OpenHistory() {
    if (FHistory || !FProblem.isEmpty())
        return;
    FHistory = std::make_unique<UploadHistory>(HistoryPath());
    if (!FHistory->IsOpen())
        Said(FHistory->Problem());
    StartForwarding();
}

void RunRecorder::StartForwarding() {
    if (FForwarder || !FHistory || !FHistory->IsOpen())
        return;
    QString text;
    // A server given explicitly takes the place of the setting, even when it is empty: then there
    // is no forwarding at all.
    if (FServerGiven) {
        text = *FServerGiven;
    } else {
        const SettingEntry entry = ReadSetting(FLink.ProgramDir, QLatin1String(HistoryServerKey));
        if (!entry.Problem.isEmpty() && OnProblem)
            OnProblem(QStringLiteral("The settings are not read: ") + entry.Problem);
        text = entry.Value;
    }
    if (text.isEmpty())
        return;
    const ServerUrl url = ParseServerUrl(text);
    if (!url.IsValid()) {
        // Kept masked, so that ServerShown can still say what was set although no forwarder
        // exists.
        FServerSetting = MaskedServerText(text);
        if (OnProblem)
            OnProblem(QStringLiteral("The upload history goes to no server: the %1 entry of %2 "
                                     "is no server's address: %3")
                          .arg(QLatin1String(HistoryServerKey),
                               QDir::toNativeSeparators(FLink.ProgramDir +
                                                        QLatin1String(SettingsFileName)),
                               url.Problem));
        return;
    }
    FForwarder = std::make_unique<HistoryForwarder>(HistoryPath(), url);
    // The address is captured in its masked form, which keeps the password out of the message.
    FForwarder->OnUnreachable = [this, shown = url.Masked()](const QString& problem) {
        if (OnProblem)
            OnProblem(QStringLiteral("The upload history server %1 cannot be reached: %2; the "
                                     "runs are kept in %3 and sent once it is back")
                          .arg(shown, problem, QDir::toNativeSeparators(HistoryPath())));
    };
}

void RunRecorder::Stored() {
    if (FForwarder)
        FForwarder->Poke();
}

QString RunRecorder::ServerShown() const {
    return FForwarder ? FForwarder->Server().Masked() : FServerSetting;
}

QString RunRecorder::ServerProblem() const {
    return FForwarder ? FForwarder->Problem() : QString();
}

// Null when no server is set, when its address is not valid or while the forwarder has a problem.
// The result belongs to the forwarder and must not be kept beyond it.
const ServerUrl* RunRecorder::ServerTaking() {
    // Asked before the first run of a loop has begun.
    OpenHistory();
    return FForwarder && FForwarder->Problem().isEmpty() ? &FForwarder->Server() : nullptr;
}

void RunRecorder::SendToServer() {
    // Bounded by the server's own time-outs; a server refused at once costs nothing.
    constexpr int LimitMs = 20000;
    if (FForwarder)
        FForwarder->Drain(LimitMs);
}

// Only the first problem is told and kept. Rows are written at every change of stretch, so a full
// disk would otherwise bring a message each time.
void RunRecorder::Said(const QString& problem) {
    if (!FProblem.isEmpty() || problem.isEmpty())
        return;
    FProblem = problem;
    if (OnProblem)
        OnProblem(QStringLiteral("The upload history is not kept: ") + problem);
}

void RunRecorder::Capture(const QByteArray& text) {
    if (FLink.CaptureEnabled)
        FLink.WriteCapture(text, "[run]");
}

// Says the run once, whether from Begin or from the first Write after the log was switched on.
void RunRecorder::SayRunInCapture() {
    if (FRunSaid || !FLink.CaptureEnabled)
        return;
    FRunSaid = true;
    Capture(QStringLiteral("%1 on port %2 (%3), history row %4")
                .arg(FRecord[C::Kind].toString(), FRecord[C::Port].toString(),
                     FRecord[C::Device].toString(),
                     FRecord.Id() < 0 ? QStringLiteral("none") : QString::number(FRecord.Id()))
                .toLocal8Bit());
}

void RunRecorder::Begin(const QString& kind) {
    if (!FEnabled)
        return;
    // The old run must be closed before FRecord is replaced, or its row would never get an end
    // time.
    if (FOpen)
        End();
    OpenHistory();
    FRecord = RunRecord();
    FOpen = true;
    FUnitSaid = false;
    FRunSaid = false;
    FStarted = QDateTime::currentDateTimeUtc();
    // The engine's counters are not reset here; Fill records only what has been added since this
    // copy.
    FCountsAtStart = FEngine.Counts;
    FRecord[C::Kind] = kind;
    FRecord[C::Started] = Now(FStarted);
    FRecord[C::Station] = TextOrNull(QSysInfo::machineHostName());
    FRecord[C::User] = TextOrNull(UserName());
    FRecord[C::ProgramVersion] = QCoreApplication::applicationVersion().isEmpty()
                                     ? QVariant(QStringLiteral(TRANSCEIVER_UPLOAD_VERSION))
                                     : QVariant(QCoreApplication::applicationVersion());
    FRecord[C::Pid] = QCoreApplication::applicationPid();
    // Set before the insert, so that the record in memory carries an identity from the start; the
    // table's trigger makes one only for rows that come without.
    FRecord[C::Uid] = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Fill();
    if (FHistory && FHistory->IsOpen()) {
        // When the insert fails the record keeps no id, Id() gives -1, and later writes skip the
        // file but still reach Written.
        const qint64 id = FHistory->Insert(FRecord);
        if (id < 0)
            Said(FHistory->Problem());
        else
            FRecord[C::Id] = id;
        Stored();
    }
    // After the insert, so that the entry can name the row's number.
    SayRunInCapture();
    if (Written)
        Written(FRecord);
}

void RunRecorder::Follow() {
    const EngineStretch stretch = FEngine.Stretch();
    const EngineEnding ending = FEngine.Outcome.Ending;
    // An outcome left over from a run already ended must not open a second row, hence the test of
    // the ending.
    if (!FOpen) {
        // The address panel only offers a choice; a time-out report follows a stretch.
        if (ending != EngineEnding::None || stretch == EngineStretch::Idle ||
            stretch == EngineStretch::AddressPanel || stretch == EngineStretch::TimeoutReport)
            return;
        Begin(stretch == EngineStretch::BackupRestore ? QStringLiteral("restore")
              : stretch == EngineStretch::FileCheck   ? QStringLiteral("check")
                                                      : QStringLiteral("upload"));
    }
    // A run begun as something else can turn into a restore. The kind is changed before EndsRun is
    // asked, because its answer depends on it.
    if (stretch == EngineStretch::BackupRestore)
        FRecord[C::Kind] = QStringLiteral("restore");
    if (EndsRun(ending, FRecord[C::Kind].toString()))
        End();
    else
        Write();
}

// Run at the beginning and at every write. Several fields are set only when there is something to
// set, so a value learnt earlier, such as the adapter's serial number, survives the adapter's
// absence later.
void RunRecorder::Fill() {
    const int port = FLink.Serial1.Port();
    const QString device = PortInventory::PortDevice(port);
    FRecord[C::Port] = port;
    FRecord[C::Device] = TextOrNull(device);
    if (const SerialDeviceRecord* adapter = FLink.Ports.Find(device)) {
        FRecord[C::AdapterSerial] = TextOrNull(adapter->SerialNumber);
        // Padded to four hexadecimal digits: 1027 and 24577 give 0403:6001.
        if (adapter->HasUsbIds)
            FRecord[C::AdapterUsbId] = QStringLiteral("%1:%2")
                                           .arg(adapter->VendorId, 4, 16, QLatin1Char('0'))
                                           .arg(adapter->ProductId, 4, 16, QLatin1Char('0'));
    }
    FRecord[C::Address] = TextOrNull(FForm.ui->DevAddr->text());
    // The comparison with ConfigBackup here, and the one with DownloadStart below, rest on the
    // order in which EngineStretch lists its values.
    const EngineStretch stretch = FEngine.Stretch();
    // The rate of the upload once it runs; before it, the one the link is at.
    if (FRecord[C::Baud].isNull() || stretch <= EngineStretch::ConfigBackup)
        FRecord[C::Baud] = int(FLink.Serial1.Baudrate());
    FRecord[C::DownloadMode] =
        FLink.FastDownload() ? QStringLiteral("fast") : QStringLiteral("tick");

    const UnitIdentity unit = IdentityOf(FEngine);
    if (!unit.Cid.isEmpty())
        FRecord[C::UnitCid] = QString::fromLatin1(unit.Cid);
    if (!unit.Serial.isEmpty())
        FRecord[C::UnitSerial] = QString::fromLatin1(unit.Serial);
    // Once the backup has read both, or as much as it could of them.
    const bool known = !unit.Cid.isEmpty() && !unit.Serial.isEmpty();
    // With only one of the two known, the entry waits until the download starts, since the other
    // may still be read; with neither, none is written.
    const bool partly = !unit.Cid.isEmpty() || !unit.Serial.isEmpty();
    if (!FUnitSaid && (known || (partly && stretch >= EngineStretch::DownloadStart))) {
        FUnitSaid = true;
        Capture("unit " + FForm.ui->DevAddr->text().toLatin1() + " CID " + unit.Cid + " serial " +
                unit.Serial);
    }
    FRecord[C::VersionBefore] = TextOrNull(QString::fromLatin1(FEngine.OldVersion));
    FRecord[C::VersionAfter] = TextOrNull(QString::fromLatin1(FEngine.NewVersion));

    if (!FEngine.ImageFileName.isEmpty()) {
        const QString image = QFileInfo(FEngine.ImageFileName).absoluteFilePath();
        FRecord[C::Image] = image;
        if (image != FHashedImage) {
            FHashedImage = image;
            FRecord[C::ImageSha256] = TextOrNull(FileSha256(image));
        }
        // Zero leaves the column as it is, so a count not yet known is not recorded as an image
        // without blocks.
        if (FEngine.Block.BlockCount > 0)
            FRecord[C::BlockCount] = int(FEngine.Block.BlockCount);
    }

    const StepEngine::LineCounts& now = FEngine.Counts;
    // With 120 blocks sent before the run and 370 by now, the run has sent 250.
    FRecord[C::BlocksSent] = now.BlocksSent - FCountsAtStart.BlocksSent;
    FRecord[C::BlocksAgain] = now.BlocksAgain - FCountsAtStart.BlocksAgain;
    FRecord[C::Timeouts] = now.Timeouts - FCountsAtStart.Timeouts;
    FRecord[C::LineLost] = now.LineLost - FCountsAtStart.LineLost;
    FRecord[C::SecondsAway] = double(now.MsAway - FCountsAtStart.MsAway) / 1000.0;
    FRecord[C::DurationS] = double(FStarted.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;

    const EngineOutcome& outcome = FEngine.Outcome;
    // With an outcome, the stretch comes from it and not from the engine's present one, which may
    // have moved on.
    if (outcome.Ending != EngineEnding::None) {
        FRecord[C::Ending] = EndingName(outcome.Ending);
        FRecord[C::Stretch] = TextOrNull(StretchName(outcome.Stretch));
        FRecord[C::Stage] = TextOrNull(StretchWords(outcome.Stretch));
        FRecord[C::Description] = TextOrNull(outcome.Description);
        FRecord[C::NotRestored] = TextOrNull(outcome.NotRestored.join(QStringLiteral(", ")));
    } else if (stretch != EngineStretch::Idle && stretch != EngineStretch::TimeoutReport) {
        // Clears what a waiting point such as UnitFound left behind once the run goes on. Idle and
        // the time-out report come to neither branch without an outcome, and the last values stay.
        FRecord[C::Ending] = QVariant();
        FRecord[C::Stretch] = StretchName(stretch);
        FRecord[C::Stage] = StretchWords(stretch);
        FRecord[C::Description] = QVariant();
    }
    FRecord[C::BackupFile] = TextOrNull(FEngine.BackupPath);
}

void RunRecorder::Write() {
    // A log switched on during the run names it before its next entries.
    SayRunInCapture();
    Fill();
    if (FHistory && FRecord.Id() >= 0 && !FHistory->Update(FRecord))
        Said(FHistory->Problem());
    Stored();
    if (Written)
        Written(FRecord);
}

// FOpen is cleared first, so that a Written handler that leads back here finds no open run to end
// again. The end time is set before the write that stores it.
void RunRecorder::End() {
    FOpen = false;
    FRecord[C::Ended] = Now(QDateTime::currentDateTimeUtc());
    Write();
    // Written after Write, which has just filled in the ending and the backup file. It reads "not
    // ended" when the run was closed with no outcome from the engine.
    Capture(QStringLiteral("end: %1, backup %2, history row %3")
                .arg(FRecord[C::Ending].isNull() ? QStringLiteral("not ended")
                                                 : FRecord[C::Ending].toString(),
                     FRecord[C::BackupFile].isNull() ? QStringLiteral("none")
                                                     : FRecord[C::BackupFile].toString(),
                     FRecord.Id() < 0 ? QStringLiteral("none") : QString::number(FRecord.Id()))
                .toLocal8Bit());
}

void RunRecorder::Finish(std::optional<int> exitStatus) {
    if (!FEnabled)
        return;
    // Set before End, so that one update stores it with the rest. Without a status the column
    // stays as it is.
    if (exitStatus)
        FRecord[C::ExitStatus] = *exitStatus;
    // The second branch updates the row without Fill, so the duration and counts stay as they were
    // when the run ended.
    if (FOpen) {
        End();
    } else {
        // Ended by the engine already: only the exit status is new.
        if (FHistory && FRecord.Id() >= 0 && !FHistory->Update(FRecord))
            Said(FHistory->Problem());
        Stored();
        if (Written)
            Written(FRecord);
    }
    // The run's last state is on the server before the program says it has ended.
    SendToServer();
}
