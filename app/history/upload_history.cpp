#include "app/history/upload_history.h"

#include <QAtomicInteger>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>

namespace {

// Long enough for fifteen other programs' writes of a row each, however they fall.
constexpr int BusyTimeoutMs = 10000;

QString NewConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("upload-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

QStringList ColumnNames(bool withId) {
    QStringList names;
    for (const HistoryColumnInfo& info : HistoryColumns)
        if (withId || info.Column != HistoryColumn::Id)
            names << QString::fromLatin1(info.Name);
    return names;
}

// SQLite's busy handler waits for most locks, but not for all of them: changing the journal
// of a new file, or a write that meets another program's commit in between, fails at once as
// busy or locked. Such a statement is simply tried again, for as long as the busy timeout.
bool ExecPatiently(QSqlQuery& query, const QString& statement = QString()) {
    QElapsedTimer waited;
    waited.start();
    for (int pause = 1;; pause = qMin(pause * 2, 50)) {
        if (statement.isEmpty() ? query.exec() : query.exec(statement))
            return true;
        // SQLITE_BUSY and SQLITE_LOCKED, with any of their extended codes.
        const int code = query.lastError().nativeErrorCode().toInt() & 0xff;
        const bool busy = code == 5 || code == 6;
        if (!busy || waited.elapsed() > BusyTimeoutMs)
            return false;
        QThread::msleep(ulong(pause));
    }
}

// Where each column stands in the rows of `query`, -1 for one the file does not have (an
// older layout read without being brought up to date). Looked up once, not for every row.
std::array<int, HistoryColumnCount> ColumnPlaces(const QSqlQuery& query) {
    std::array<int, HistoryColumnCount> places{};
    const QSqlRecord fields = query.record();
    for (const HistoryColumnInfo& info : HistoryColumns)
        places[size_t(info.Column)] = fields.indexOf(QString::fromLatin1(info.Name));
    return places;
}

RunRecord FromQuery(const QSqlQuery& query, const std::array<int, HistoryColumnCount>& places) {
    RunRecord record;
    for (const HistoryColumnInfo& info : HistoryColumns) {
        const int at = places[size_t(info.Column)];
        if (at < 0)
            continue;
        QVariant value = query.value(at);
        if (!value.isNull())
            record[info.Column] = std::move(value);
    }
    return record;
}

} // namespace

UploadHistory::UploadHistory(const QString& path, bool readOnly)
    : FPath(path), FConnection(NewConnectionName()) {
    if (readOnly && !QFileInfo::exists(path)) {
        FProblem = QStringLiteral("there is no history at %1").arg(QDir::toNativeSeparators(path));
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    if (!db.isValid()) {
        FProblem = QStringLiteral("the SQLite driver of Qt is missing (libqt6sql6-sqlite)");
        return;
    }
    db.setDatabaseName(path);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs);
    if (readOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open()) {
        Fail(QStringLiteral("open"), db.lastError().text());
        return;
    }
    if (readOnly) {
        FOpen = true;
        return;
    }
    // The write-ahead log lets readers and one writer go on at once; synchronous NORMAL
    // keeps a committed row through a crash of the program, and the file whole through the
    // loss of power.
    FOpen = UseWriteAheadLog() && Run(QStringLiteral("PRAGMA synchronous=NORMAL")) && Migrate();
}

UploadHistory::~UploadHistory() {
    {
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
}

bool UploadHistory::Exec(QSqlQuery& query, const QString& statement,
                         const QVariantList& values) const {
    if (!FOpen)
        return false;
    query.prepare(statement);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (ExecPatiently(query))
        return true;
    return Fail(QStringLiteral("use"), query.lastError().text());
}

QSqlDatabase UploadHistory::Database() const {
    return QSqlDatabase::database(FConnection, false);
}

bool UploadHistory::Fail(const QString& what, const QString& error) const {
    FProblem = QStringLiteral("cannot %1 the history %2: %3")
                   .arg(what, QDir::toNativeSeparators(FPath), error);
    return false;
}

bool UploadHistory::UseWriteAheadLog() const {
    // Kept in the file once set; asked first, since setting it needs the file to itself.
    QSqlQuery mode(Database());
    if (ExecPatiently(mode, QStringLiteral("PRAGMA journal_mode")) && mode.next() &&
        mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        return true;
    mode.finish();
    return Run(QStringLiteral("PRAGMA journal_mode=WAL"));
}

bool UploadHistory::Run(const QString& statement) const {
    QSqlQuery query(Database());
    if (ExecPatiently(query, statement))
        return true;
    return Fail(QStringLiteral("write"), query.lastError().text());
}

qint64 UploadHistory::Insert(const RunRecord& record) {
    if (!FOpen)
        return -1;
    const QStringList names = ColumnNames(false);
    QSqlQuery query(Database());
    query.prepare(QStringLiteral("INSERT INTO runs (%1) VALUES (%2)")
                      .arg(names.join(QStringLiteral(", ")),
                           QStringList(names.size(), QStringLiteral("?")).join(", ")));
    for (const HistoryColumnInfo& info : HistoryColumns)
        if (info.Column != HistoryColumn::Id)
            query.addBindValue(record[info.Column]);
    // One statement is a transaction of its own.
    if (!ExecPatiently(query)) {
        Fail(QStringLiteral("write"), query.lastError().text());
        return -1;
    }
    return query.lastInsertId().toLongLong();
}

bool UploadHistory::Update(const RunRecord& record) {
    if (!FOpen || record.Id() < 0)
        return false;
    QStringList sets;
    for (const QString& name : ColumnNames(false))
        sets << name + QStringLiteral(" = ?");
    QSqlQuery query(Database());
    query.prepare(
        QStringLiteral("UPDATE runs SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))));
    for (const HistoryColumnInfo& info : HistoryColumns)
        if (info.Column != HistoryColumn::Id)
            query.addBindValue(record[info.Column]);
    query.addBindValue(record.Id());
    if (!ExecPatiently(query))
        return Fail(QStringLiteral("write"), query.lastError().text());
    return true;
}

std::optional<RunRecord> UploadHistory::Row(qint64 id) const {
    QSqlQuery query(Database());
    query.prepare(QStringLiteral("SELECT * FROM runs WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return FromQuery(query, ColumnPlaces(query));
}

QString UploadHistory::SelectText(const HistoryFilter& filter, QVariantList& values, int limit) {
    QStringList where;
    if (!filter.Unit.isEmpty()) {
        where << QStringLiteral("(unit_serial = ? OR unit_cid = ?)");
        values << filter.Unit << filter.Unit;
    }
    if (filter.Since.isValid()) {
        // ISO 8601 in UTC sorts as text.
        where << QStringLiteral("started >= ?");
        values << filter.Since.toUTC().toString(Qt::ISODateWithMs);
    }
    if (filter.Port > 0) {
        where << QStringLiteral("port = ?");
        values << filter.Port;
    }
    if (filter.Failed)
        where << QStringLiteral("(ending IS NULL OR ending NOT IN ('Complete', 'ImageGood') OR "
                                "coalesce(exit_status, 0) <> 0)");
    if (!filter.Text.isEmpty()) {
        QStringList any;
        for (const char* column : {"unit_serial", "unit_cid", "address", "device", "image",
                                   "ending", "stage", "station", "kind", "started"}) {
            any << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(QLatin1String(column));
            QString pattern = filter.Text;
            pattern.replace('\\', QStringLiteral("\\\\"))
                .replace('%', QStringLiteral("\\%"))
                .replace('_', QStringLiteral("\\_"));
            values << QLatin1Char('%') + pattern + QLatin1Char('%');
        }
        any << QStringLiteral("CAST(port AS TEXT) = ?");
        values << filter.Text;
        where << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    QString text = QStringLiteral("SELECT * FROM runs");
    if (!where.isEmpty())
        text += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Newest first: the row ids grow with every run started.
    text += QStringLiteral(" ORDER BY id DESC");
    if (limit >= 0)
        text += QStringLiteral(" LIMIT %1").arg(limit);
    return text;
}

bool UploadHistory::Visit(const HistoryFilter& filter,
                          const std::function<void(const RunRecord&)>& visit, int limit) const {
    if (!FOpen)
        return false;
    QVariantList values;
    QSqlQuery query(Database());
    query.setForwardOnly(true);
    query.prepare(SelectText(filter, values, limit));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!ExecPatiently(query))
        return Fail(QStringLiteral("read"), query.lastError().text());
    const std::array<int, HistoryColumnCount> places = ColumnPlaces(query);
    while (query.next())
        visit(FromQuery(query, places));
    return true;
}

QList<RunRecord> UploadHistory::Select(const HistoryFilter& filter, int limit) const {
    QList<RunRecord> rows;
    Visit(
        filter, [&rows](const RunRecord& row) { rows << row; }, limit);
    return rows;
}
