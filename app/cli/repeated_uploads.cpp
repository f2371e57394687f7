/*
 * Runs the --repeat loop: wait for a unit, upload to it or pass over it as already done, count it,
 * wait until it has gone, and start again. Every look at the port is a complete ScriptedUpload
 * made by TryUnit; the one that reaches a unit is handed to Run, which uploads with it. The waits
 * turn the event loop, so timers can watch for a stop and for the device file meanwhile. FDevice,
 * set for each unit found, links the two waits: AwaitGone watches it vanish and AwaitUnit watches
 * it return.
 */
#include "app/cli/repeated_uploads.h"

#include "app/cli/console.h"
#include "app/cli/scripted_upload.h"
#include "app/cli/stop_request.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {
// Counted from the start of one try to the start of the next, not as a gap between them.
constexpr qint64 TryEveryMs = 1000;
constexpr int StopLookMs = 50;

// Endings after which the next unit would fare no better: the image or the port cannot be used.
bool EndsTheLoop(ExitStatus status) {
    // Other endings, such as a failed upload or settings not restored, concern one unit, and the
    // loop goes on to the next.
    return status == ExitStatus::FileCheckFailed || status == ExitStatus::BadArguments ||
           status == ExitStatus::Fault || status == ExitStatus::Interrupted;
}
} // namespace

// Both are kept by reference and must outlive this object.
RepeatedUploads::RepeatedUploads(const CliOptions& options, Console& console)
    : FOptions(options), FConsole(console) {}

// Returns the last status that was not Complete. A good unit does not clear an earlier failure:
// UploadFailed on unit 1 and Complete on unit 2 give UploadFailed.
ExitStatus RepeatedUploads::Run() {
    StopRequest stop;
    stop.WatchInput();
    // Said while a unit is in hand, not only once it is done.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [this, &stop] { SayStopping(stop); });
    look.start(StopLookMs * 4);
    ExitStatus last = ExitStatus::Complete;
    // A Count of 0 sets no limit.
    while (!stop.Requested() && (FOptions.Count == 0 || FCounters.Units() < FOptions.Count)) {
        Say(QStringLiteral("waiting"),
            FCounters.Units() == 0 ? QStringLiteral("Waiting for a unit...")
                                   : QStringLiteral("Waiting for the next unit..."),
            {{"units", FCounters.Units()}});
        Try found = AwaitUnit(stop);
        // Tested before the missing run below, since a fatal try has no run either; no run without
        // Fatal means a stop was asked for.
        if (found.Result == Presence::Fatal) {
            last = found.Status;
            break;
        }
        if (!found.Run)
            break;
        // Started once the unit has answered, so the wait for it does not enter the mean time.
        QElapsedTimer took;
        took.start();
        FDevice = found.Run->DevicePath();
        // With no such file the path is cleared, which turns off the watch for vanishing; only the
        // link check then tells that the unit has gone.
        if (!QFileInfo::exists(FDevice))
            FDevice.clear();
        const int number = ++FFound;
        Say(QStringLiteral("unit"),
            QStringLiteral("Unit %1: %2").arg(number).arg(found.Run->UnitLine()),
            {{"number", number}, {"unit_line", found.Run->UnitLine()}});
        if (!FOptions.Again) {
            if (const std::optional<DoneUpload> done = found.Run->AlreadyDone()) {
                FCounters.AddAlreadyDone();
                const QString row =
                    done->Server.isEmpty()
                        ? QString::number(done->Row)
                        : QStringLiteral("%1 of %2").arg(done->Row).arg(done->Server);
                QJsonObject fields{
                    {"number", number}, {"history_id", done->Row}, {"since", done->Started}};
                if (!done->Server.isEmpty())
                    fields.insert(QStringLiteral("history_server"), done->Server);
                Say(QStringLiteral("already_done"),
                    QStringLiteral("Unit %1 already done: it holds %2 since %3 (history row %4); "
                                   "left as it is (--again uploads it)")
                        .arg(number)
                        .arg(QFileInfo(FOptions.Image).fileName(), done->Started, row),
                    fields);
                // Closed and released before AwaitGone, whose tries open the same port with runs
                // of their own.
                found.Run->Close();
                found.Run.reset();
                SayCounters(QStringLiteral("counters"), QString());
                ExitStatus fatal = ExitStatus::Complete;
                if (!AwaitGone(stop, fatal)) {
                    // AwaitGone also returns false on a stop; fatal is then still Complete, and
                    // the earlier status stands.
                    if (fatal != ExitStatus::Complete)
                        last = fatal;
                    break;
                }
                continue;
            }
        }
        const ExitStatus status = found.Run->UploadImage();
        found.Run->Close();
        found.Run.reset();
        FCounters.Add(status, took.elapsed());
        SayCounters(QStringLiteral("counters"), QString());
        if (status != ExitStatus::Complete)
            last = status;
        if (EndsTheLoop(status))
            break;
        // Checked before AwaitGone, so that the last unit need not be unplugged for the program to
        // end.
        if (FOptions.Count > 0 && FCounters.Units() >= FOptions.Count)
            break;
        ExitStatus fatal = ExitStatus::Complete;
        if (!AwaitGone(stop, fatal)) {
            if (fatal != ExitStatus::Complete)
                last = fatal;
            break;
        }
    }
    // The stop may have come since the timer's last tick; FStopSaid keeps the line from being said
    // twice.
    SayStopping(stop);
    if (stop.Requested())
        SayCounters(QStringLiteral("stopped"), QStringLiteral("Stopped. "));
    return last;
}

RepeatedUploads::Try RepeatedUploads::TryUnit() {
    Try attempt;
    attempt.Run = std::make_unique<ScriptedUpload>(FOptions, FConsole);
    // Quiet only while the port is tried: tries come about once a second, and their messages would
    // flood the output.
    FConsole.SetQuiet(true);
    const ScriptedUpload::Ending ending = attempt.Run->ReachUnit();
    FConsole.SetQuiet(false);
    // No ending means that the link check found a unit; the run stays open for the caller to use
    // and close.
    if (!ending) {
        attempt.Result = Presence::Found;
        return attempt;
    }
    attempt.Run->Close();
    attempt.Run.reset();
    // A port the comms dialog does not offer is not going to appear.
    // Nor does a run that a signal ended go on to look again.
    if (*ending == ExitStatus::BadArguments || *ending == ExitStatus::Interrupted) {
        attempt.Result = Presence::Fatal;
        attempt.Status = *ending;
    }
    return attempt;
}

RepeatedUploads::Try RepeatedUploads::AwaitUnit(const StopRequest& stop) {
    QElapsedTimer clock;
    clock.start();
    while (!stop.Requested()) {
        const qint64 began = clock.elapsed();
        // Noted before the try. Only a device that was missing and is back cuts the pause short;
        // one that stays in place would otherwise end every pause at once.
        const bool absent = !FDevice.isEmpty() && !DeviceThere();
        Try attempt = TryUnit();
        if (attempt.Result != Presence::Absent)
            return attempt;
        // A try of 300 ms leaves a pause of 700 ms; one of 1200 ms leaves -200, which is no pause.
        Pause(TryEveryMs - (clock.elapsed() - began), stop,
              [this, absent] { return absent && DeviceThere(); });
    }
    return {};
}

bool RepeatedUploads::AwaitGone(const StopRequest& stop, ExitStatus& fatal) {
    // Looked at all along, during the tries too: the next unit may be on within a second.
    bool vanished = false;
    QTimer look;
    // Once set, it stays set, so a device that is pulled and plugged in again between two tries
    // still counts as gone.
    QObject::connect(&look, &QTimer::timeout, [this, &vanished] {
        if (!FDevice.isEmpty() && !DeviceThere())
            vanished = true;
    });
    look.start(StopLookMs);
    QElapsedTimer clock;
    clock.start();
    while (!stop.Requested() && !vanished) {
        const qint64 began = clock.elapsed();
        Try attempt = TryUnit();
        if (attempt.Result == Presence::Absent)
            return true;
        if (attempt.Result == Presence::Fatal) {
            fatal = attempt.Status;
            return false;
        }
        // The unit still answers, so this run was only a probe and is closed before the next one.
        attempt.Run->Close();
        attempt.Run.reset();
        Pause(TryEveryMs - (clock.elapsed() - began), stop, [&vanished] { return vanished; });
    }
    // True if the device vanished, even when a stop came too; the loop in Run then ends on the
    // stop.
    return vanished;
}

void RepeatedUploads::Pause(qint64 ms, const StopRequest& stop,
                            const std::function<bool()>& early) {
    QElapsedTimer paused;
    paused.start();
    QEventLoop loop;
    QTimer look;
    // Looked at every 50 ms, so the pause can end slightly later than asked.
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (stop.Requested() || paused.elapsed() >= ms || early())
            loop.quit();
    });
    look.start(StopLookMs);
    // Checked first, so that a pause already used up, or one whose condition already holds, does
    // not enter the loop.
    if (ms > 0 && !early())
        loop.exec();
}

bool RepeatedUploads::DeviceThere() const {
    // An empty path reads as not there, which is why the callers test FDevice for empty first.
    return QFileInfo::exists(FDevice);
}

void RepeatedUploads::SayStopping(const StopRequest& stop) {
    if (FStopSaid || !stop.Requested())
        return;
    FStopSaid = true;
    Say(QStringLiteral("stopping"),
        QStringLiteral("Stopping once the unit in hand is done (Ctrl-C again interrupts it)."), {});
}

void RepeatedUploads::Say(const QString& event, const QString& text, QJsonObject fields) {
    if (!FConsole.Json()) {
        FConsole.Line(text);
        return;
    }
    // The same sentence goes along as "text", so a reader of the events can show it without
    // wording its own.
    fields.insert(QStringLiteral("text"), text);
    FConsole.Event(event, fields);
}

// The prefix changes only the text; the numbers stand under the same names in "counters" and
// "stopped".
void RepeatedUploads::SayCounters(const QString& event, const QString& before) {
    Say(event, before + FCounters.Line(),
        {{"units", FCounters.Units()},
         {"passed", FCounters.Passed()},
         {"not_restored", FCounters.NotRestored()},
         {"failed", FCounters.Failed()},
         {"already_done", FCounters.AlreadyDone()},
         {"mean_seconds", FCounters.MeanSeconds()}});
}
