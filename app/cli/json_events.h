#pragma once
// The events of --json: one JSON object a line, each with "event" (what happened) and "time"
// (UTC, ISO 8601 with milliseconds), then the fields of that event. Fields are added, never
// renamed: the station's window and scripts read them by name.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The line of one event, ending in LF.
QByteArray EventLine(const QString& event, QJsonObject fields = {});

class Console;
class RunRecorder;

// Once a run of the terminal front end has ended: the row it leaves in the history, with the
// exit status, as the "end" event (nothing without --json).
void SayRunEnd(Console& console, int exitStatus, const RunRecorder& history);
// Once its row is first written: the "run" event, with the row's id.
void SayRunBegun(Console& console, const RunRecorder& history);
