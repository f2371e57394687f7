/*
 * Prints the kept runs that match the options, from a server or from the station's own file. The
 * source is settled first, then a single visitor turns each row into output, whichever history it
 * comes from. CSV and JSON rows pass through a buffer that is written out as it grows; table rows
 * are gathered and laid out at the end. Problems go to stderr, so `out` carries nothing but the
 * listing.
 */
#include "app/cli/history_listing.h"

#include "app/history/history_format.h"
#include "app/history/server_history.h"
#include "app/history/upload_history.h"
#include "app/program_dir.h"
#include "app/settings_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Returns the status as well, so that a caller can report and stop in one statement.
ExitStatus Say(const QString& problem) {
    std::fprintf(stderr, "transceiver-upload-cli: %s\n", problem.toLocal8Bit().constData());
    return ExitStatus::Fault;
}

} // namespace

ExitStatus ListHistory(const CliOptions& options, FILE* out, const QString& given) {
    const QString folder = ProgramDirectory();
    const QString path = given.isEmpty() ? folder + QLatin1String(HistoryFileName) : given;
    QString server;
    // An option given as an empty string still counts as given: it leaves the server empty, skips
    // the settings file and leads to the station's own file.
    if (options.HistoryDb) {
        server = *options.HistoryDb;
    } else {
        const SettingEntry entry = ReadSetting(folder, QLatin1String(HistoryServerKey));
        if (!entry.Problem.isEmpty())
            return Say(entry.Problem);
        server = entry.Value;
    }
    HistoryFilter filter;
    filter.Unit = options.Unit;
    filter.Since = options.Since;
    filter.Port = options.Port;
    filter.Failed = options.Failed;
    // Any other value falls back to the table.
    const HistoryFormat format = options.Format == QLatin1String("csv")     ? HistoryFormat::Csv
                                 : options.Format == QLatin1String("jsonl") ? HistoryFormat::Jsonl
                                                                            : HistoryFormat::Table;
    // Written as read, a buffer at a time: a history of many runs is never held whole.
    QByteArray buffer;
    // Writes only when more than `above` bytes are waiting: 65536 between rows, and 0 at the end
    // to send whatever is left.
    const auto flush = [&buffer, out](qsizetype above) {
        if (buffer.size() <= above)
            return;
        std::fwrite(buffer.constData(), 1, size_t(buffer.size()), out);
        buffer.clear();
    };
    std::vector<QStringList> table;
    // Added before any row is read, so a CSV listing without runs still has its header.
    if (format == HistoryFormat::Csv)
        buffer += CsvHeader().toUtf8();
    const auto visit = [&](const RunRecord& row) {
        if (format == HistoryFormat::Table) {
            table.push_back(TableCells(row));
            return;
        }
        buffer += (format == HistoryFormat::Csv ? CsvLine(row) : JsonLine(row)).toUtf8();
        flush(1 << 16);
    };
    if (!server.isEmpty()) {
        // The line's history, or nothing: a station's own runs passed off as the line's would
        // mislead. --history-db '' reads the file.
        const ServerUrl url = ParseServerUrl(server);
        if (!url.IsValid())
            return Say(QStringLiteral("the history server in %1 is no URL: %2")
                           .arg(QDir::toNativeSeparators(folder + QLatin1String(SettingsFileName)),
                                url.Problem));
        const ServerHistory history(url);
        if (!history.IsOpen())
            return Say(QStringLiteral("the upload history server %1 cannot be reached: %2 "
                                      "(--history-db '' lists this station's own runs)")
                           .arg(url.Masked(), history.Problem()));
        // A read that fails midway may come after rows already written, so only the exit status
        // tells whether the listing is whole.
        if (!history.Visit(filter, visit))
            return Say(QStringLiteral("cannot read the upload history on %1: %2")
                           .arg(url.Masked(), history.Problem()));
    } else if (QFileInfo::exists(path)) {
        // Read only: a listing changes nothing, and works in a folder it cannot write.
        const UploadHistory history(path, true);
        if (!history.IsOpen() || !history.Visit(filter, visit)) {
            std::fprintf(stderr, "transceiver-upload-cli: %s\n",
                         history.Problem().toLocal8Bit().constData());
            return ExitStatus::Fault;
        }
    } else {
        // Not a failure: the note goes to stderr, and the empty listing still ends as Complete.
        std::fprintf(stderr, "transceiver-upload-cli: no runs kept yet: there is no %s\n",
                     QDir::toNativeSeparators(path).toLocal8Bit().constData());
    }
    if (format == HistoryFormat::Table)
        buffer += Table(table).toUtf8();
    flush(0);
    std::fflush(out);
    return ExitStatus::Complete;
}
