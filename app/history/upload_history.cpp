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
#include <QUuid>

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

bool UploadHistory::Commit(bool good) {
    if (good && Run(QStringLiteral("COMMIT")))
        return true;
    const QString problem = FProblem;
    Run(QStringLiteral("ROLLBACK"));
    FProblem = problem;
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
        if (info.Column == HistoryColumn::Uid && record[info.Column].isNull())
            query.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
        else if (info.Column != HistoryColumn::Id)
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
        // A record that was never read back keeps the row's identity.
        sets << (name == QLatin1String("uid") ? QStringLiteral("uid = coalesce(?, uid)")
                                              : name + QStringLiteral(" = ?"));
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
    return RecordOf(query, ColumnPlaces(query));
}

QString UploadHistory::SelectText(const HistoryFilter& filter, QVariantList& values, int limit) {
    QString text = QStringLiteral("SELECT * FROM runs") + HistoryWhere(filter, values);
    // Newest first: the row ids grow with every run started.
    text += QStringLiteral(" ORDER BY id DESC");
    if (limit >= 0)
        text += QStringLiteral(" LIMIT %1").arg(limit);
    return text;
}

QString UploadHistory::Where() const {
    return QDir::toNativeSeparators(FPath);
}

bool UploadHistory::Execute(QSqlQuery& query) const {
    if (ExecPatiently(query))
        return true;
    return Fail(QStringLiteral("read"), query.lastError().text());
}

QList<UnsentRow> UploadHistory::Unsent(int limit) const {
    QList<UnsentRow> rows;
    QSqlQuery query(Database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT *, revision AS row_revision FROM runs "
                                 "WHERE revision > sent_revision ORDER BY id LIMIT ?"));
    query.addBindValue(limit);
    if (!FOpen || !Execute(query))
        return rows;
    const std::array<int, HistoryColumnCount> places = ColumnPlaces(query);
    const int revision = query.record().indexOf(QStringLiteral("row_revision"));
    while (query.next())
        rows.append({RecordOf(query, places), query.value(revision).toLongLong()});
    return rows;
}

bool UploadHistory::MarkSent(const QList<UnsentRow>& rows) {
    if (!FOpen || !Run(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    bool good = true;
    for (const UnsentRow& row : rows) {
        QSqlQuery query(Database());
        // Only ever forward: another program of this folder may have sent a later revision.
        good = Exec(query,
                    QStringLiteral("UPDATE runs SET sent_revision = ? WHERE id = ? AND "
                                   "sent_revision < ?"),
                    {row.Revision, row.Record.Id(), row.Revision});
        if (!good)
            break;
    }
    return Commit(good);
}
