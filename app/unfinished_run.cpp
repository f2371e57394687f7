// The records are rows of the upload history's file, a table of their own beside the runs: one
// per port and address, replaced as the run goes on and deleted once its restore is done.
#include "app/unfinished_run.h"

#include "app/history/upload_history.h"

#include <QFileInfo>
#include <QSqlQuery>

namespace {

const QString Columns = QStringLiteral(
    "port, address, cid, serial, backup_path, stretch, block_no, block_count, started");

// A row that is no record (written by hand, or by a program that knows other stretches) is
// passed over.
std::optional<UnfinishedRun> RunOf(const QSqlQuery& query) {
    bool stretchOk = false;
    bool blockOk = false;
    bool countOk = false;
    UnfinishedRun run;
    run.Port = query.value(0).toString();
    run.Address = query.value(1).toByteArray();
    run.Cid = query.value(2).toByteArray();
    run.Serial = query.value(3).toByteArray();
    run.BackupPath = query.value(4).toString();
    const int stretch = query.value(5).toInt(&stretchOk);
    run.BlockNo = query.value(6).toInt(&blockOk);
    run.BlockCount = query.value(7).toInt(&countOk);
    run.Started = QDateTime::fromString(query.value(8).toString(), Qt::ISODateWithMs);
    if (!stretchOk || !blockOk || !countOk || run.Port.isEmpty() || run.Address.isEmpty() ||
        stretch < 0 || stretch > int(EngineStretch::BackupRestore))
        return std::nullopt;
    run.Stretch = EngineStretch(stretch);
    return run;
}

// An empty identity is kept as an empty value, never as null, so that it compares.
QVariant Bytes(const QByteArray& value) {
    return value.isNull() ? QVariant(QByteArray("")) : QVariant(value);
}

} // namespace

UnfinishedRuns::UnfinishedRuns(QString folder) : FFolder(std::move(folder)) {}

QString UnfinishedRuns::Path() const {
    return FFolder + QLatin1String(HistoryFileName);
}

std::optional<UnfinishedRun> UnfinishedRuns::Find(const QString& port,
                                                  const QByteArray& address) const {
    // Looking makes nothing: a folder without a history has no record.
    if (!QFileInfo::exists(Path()))
        return std::nullopt;
    const UploadHistory history(Path(), true);
    QSqlQuery query(history.Database());
    if (!history.Exec(
            query,
            QStringLiteral("SELECT %1 FROM unfinished_runs WHERE port = ? AND address = ?")
                .arg(Columns),
            {port, Bytes(address)}))
        return std::nullopt;
    while (query.next())
        if (const std::optional<UnfinishedRun> run = RunOf(query))
            return run;
    return std::nullopt;
}

std::optional<UnfinishedRun> UnfinishedRuns::FindByIdentity(const QByteArray& cid,
                                                            const QByteArray& serial) const {
    if ((cid.isEmpty() && serial.isEmpty()) || !QFileInfo::exists(Path()))
        return std::nullopt;
    const UploadHistory history(Path(), true);
    QSqlQuery query(history.Database());
    // ISO 8601 in UTC sorts as text: the latest first.
    if (!history.Exec(query,
                      QStringLiteral("SELECT %1 FROM unfinished_runs WHERE cid = ? AND serial = ? "
                                     "ORDER BY started DESC")
                          .arg(Columns),
                      {Bytes(cid), Bytes(serial)}))
        return std::nullopt;
    while (query.next())
        if (const std::optional<UnfinishedRun> run = RunOf(query))
            return run;
    return std::nullopt;
}

void UnfinishedRuns::Record(const UnfinishedRun& run) {
    FProblem.clear();
    UploadHistory history(Path());
    QSqlQuery query(history.Database());
    // One statement, one transaction: the record of the port and address replaced whole.
    if (!history.Exec(query,
                      QStringLiteral("INSERT OR REPLACE INTO unfinished_runs (%1) VALUES "
                                     "(?, ?, ?, ?, ?, ?, ?, ?, ?)")
                          .arg(Columns),
                      {run.Port, Bytes(run.Address), Bytes(run.Cid), Bytes(run.Serial),
                       run.BackupPath, int(run.Stretch), run.BlockNo, run.BlockCount,
                       run.Started.toUTC().toString(Qt::ISODateWithMs)}))
        FProblem = history.Problem();
}

void UnfinishedRuns::Finish(const QString& port, const QByteArray& address) {
    FProblem.clear();
    if (!QFileInfo::exists(Path()))
        return; // nothing recorded there
    UploadHistory history(Path());
    QSqlQuery query(history.Database());
    if (!history.Exec(query,
                      QStringLiteral("DELETE FROM unfinished_runs WHERE port = ? AND address = ?"),
                      {port, Bytes(address)}))
        FProblem = history.Problem();
}
