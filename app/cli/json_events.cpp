/*
 * Turns what happened in a run into JSON: EventLine makes the line of one event, and the two Say
 * functions gather the fields of the "run" and "end" events and pass them to the console. Both
 * start from HistoryFields, so the history's place and problems stand under the same names at
 * either end. Both then read the recorder's last row, so they belong after the run's Begin and,
 * for the end, after its Finish.
 */
#include "app/cli/json_events.h"

#include "app/cli/console.h"
#include "app/cli/exit_status.h"
#include "app/history/history_format.h"
#include "app/history/run_recorder.h"

#include <QDateTime>
#include <QJsonDocument>

QByteArray EventLine(const QString& event, QJsonObject fields) {
    QJsonObject object;
    object.insert(QStringLiteral("event"), event);
    object.insert(QStringLiteral("time"),
                  QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    // Inserted last, so a field named "event" or "time" would replace the value set above.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        object.insert(it.key(), it.value());
    // The compact form has no line breaks of its own, and those inside strings are escaped, so the
    // LF added here ends the object.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

namespace {
QJsonObject HistoryFields(const RunRecorder& history) {
    QJsonObject fields;
    fields.insert(QStringLiteral("history_file"), history.HistoryPath());
    // The optional keys are left out when their text is empty: a reader tests for the key, not for
    // an empty string.
    if (!history.Problem().isEmpty())
        fields.insert(QStringLiteral("history_problem"), history.Problem());
    if (const QString server = history.ServerShown(); !server.isEmpty())
        fields.insert(QStringLiteral("history_server"), server);
    if (const QString problem = history.ServerProblem(); !problem.isEmpty())
        fields.insert(QStringLiteral("history_server_problem"), problem);
    return fields;
}
} // namespace

void SayRunBegun(Console& console, const RunRecorder& history) {
    if (!console.Json())
        return;
    QJsonObject fields = HistoryFields(history);
    const RunRecord& row = history.Last();
    fields.insert(QStringLiteral("kind"), row[HistoryColumn::Kind].toString());
    fields.insert(QStringLiteral("pid"), row[HistoryColumn::Pid].toLongLong());
    // A negative id is left out, so a script does not take it for a row.
    if (row.Id() >= 0)
        fields.insert(QStringLiteral("history_id"), row.Id());
    console.Event(QStringLiteral("run"), fields);
}

void SayRunEnd(Console& console, int exitStatus, const RunRecorder& history) {
    if (!console.Json())
        return;
    QJsonObject fields = HistoryFields(history);
    fields.insert(QStringLiteral("exit_status"), exitStatus);
    // A status that the table does not list still gives its number, without "exit_meaning".
    for (const ExitStatusMeaning& meaning : ExitStatusMeanings)
        if (int(meaning.Status) == exitStatus)
            fields.insert(QStringLiteral("exit_meaning"), QString::fromUtf8(meaning.Text));
    fields.insert(QStringLiteral("history"), RecordJson(history.Last()));
    console.Event(QStringLiteral("end"), fields);
}
