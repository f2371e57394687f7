#pragma once
// --repeat: one unit after another on the same port, each uploaded with the same image and
// settings as a run of its own (fresh forms, its own backup), with the counters after each.
// Between units the port is tried about once a second, quietly: first until the unit just done
// has gone (nothing answers the link check), then until the next one answers. Where the port's
// device is a file that can vanish (a USB adapter on the unit's cable), it is also looked at
// between the tries: its vanishing is the unit gone, its return the moment to try at once.
#include "app/cli/cli_options.h"
#include "app/cli/exit_status.h"
#include "app/cli/unit_counters.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

class Console;
class ScriptedUpload;
class StopRequest;

class RepeatedUploads {
public:
    RepeatedUploads(const CliOptions& options, Console& console);
    ExitStatus Run();

private:
    enum class Presence { Absent, Found, Fatal };
    struct Try {
        Presence Result = Presence::Absent;
        std::unique_ptr<ScriptedUpload> Run; // the run that reached the unit
        ExitStatus Status = ExitStatus::Complete;
    };
    Try TryUnit();
    // Tries until a unit answers; no run when stopped or the port cannot be used at all.
    Try AwaitUnit(const StopRequest& stop);
    // Tries until the unit has gone. False when stopped, or the port cannot be used at all.
    bool AwaitGone(const StopRequest& stop, ExitStatus& fatal);
    // Lets the event loop run for `ms`, or until a stop is asked for or `early` holds.
    void Pause(qint64 ms, const StopRequest& stop, const std::function<bool()>& early);
    bool DeviceThere() const;
    void SayStopping(const StopRequest& stop);
    // A line of text, or with --json the event `event` with the text and `fields`.
    void Say(const QString& event, const QString& text, QJsonObject fields);
    void SayCounters(const QString& event, const QString& before);

    const CliOptions& FOptions;
    Console& FConsole;
    UnitCounters FCounters;
    bool FStopSaid = false;
    int FFound = 0;  // units found, those already done among them
    QString FDevice; // the port's device file, where there is one
};
