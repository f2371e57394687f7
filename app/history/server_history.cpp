#include "app/history/server_history.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// A server that does not answer is given up after this long, so that the station is never
// held up by it (libpq would otherwise wait for the system's own time-out).
constexpr int ConnectTimeoutSeconds = 5;
constexpr int StatementTimeoutMs = 15000;
// Taken while the tables are made, so that of stations starting at once one makes them.
constexpr qint64 SchemaLock = 0x7472616e73636569;

QString NewConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("history-server-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Version 1: the runs, as a station's file keeps them (its version 4), and the indexes of
// the filters.
const char* const Version1[] = {
    "CREATE TABLE runs (id BIGSERIAL PRIMARY KEY, uid TEXT NOT NULL UNIQUE, "
    "revision BIGINT NOT NULL, local_id BIGINT, kind TEXT, started TEXT, ended TEXT, "
    "station TEXT, \"user\" TEXT, program_version TEXT, pid BIGINT, port INTEGER, device TEXT, "
    "adapter_serial TEXT, adapter_usb_id TEXT, address TEXT, unit_cid TEXT, unit_serial TEXT, "
    "version_before TEXT, version_after TEXT, image TEXT, image_sha256 TEXT, "
    "block_count INTEGER, baud INTEGER, download_mode TEXT, blocks_sent INTEGER, "
    "blocks_again INTEGER, timeouts INTEGER, line_lost INTEGER, seconds_away DOUBLE PRECISION, "
    "duration_s DOUBLE PRECISION, ending TEXT, stretch TEXT, stage TEXT, description TEXT, "
    "exit_status INTEGER, not_restored TEXT, backup_file TEXT)",
    "CREATE INDEX runs_started ON runs (started)",
    "CREATE INDEX runs_unit_serial ON runs (unit_serial)",
    "CREATE INDEX runs_unit_cid ON runs (unit_cid)",
    "CREATE INDEX runs_port_address ON runs (port, address)",
};

struct Step {
    const char* const* First;
    size_t Count;
};

template <size_t N> constexpr Step StepOf(const char* const (&statements)[N]) {
    return {statements, N};
}

// Step i makes version i + 1.
const Step Steps[] = {StepOf(Version1)};
static_assert(std::size(Steps) == ServerHistory::SchemaVersion);

QString Quoted(const char* name) {
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

} // namespace

ServerHistory::ServerHistory(const ServerUrl& url) : FUrl(url), FConnection(NewConnectionName()) {
    if (!url.IsValid()) {
        FProblem = url.Problem;
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FConnection);
    if (!db.isValid()) {
        FProblem = QStringLiteral("the PostgreSQL driver of Qt is missing (libqt6sql6-psql)");
        return;
    }
    db.setHostName(url.Host);
    if (url.Port > 0)
        db.setPort(url.Port);
    db.setDatabaseName(url.Database);
    db.setUserName(url.User);
    db.setPassword(url.Password);
    QStringList options;
    bool timeoutGiven = false;
    for (const auto& option : url.Options)
        timeoutGiven = timeoutGiven || option.first == QLatin1String("connect_timeout");
    if (!timeoutGiven)
        options << QStringLiteral("connect_timeout=%1").arg(ConnectTimeoutSeconds);
    if (!url.ConnectOptions().isEmpty())
        options << url.ConnectOptions();
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open()) {
        Fail(db.lastError().text());
        return;
    }
    FOpen = Run(QStringLiteral("SELECT set_config('statement_timeout', ?, false)"),
                {QString::number(StatementTimeoutMs)}) &&
            Migrate();
}

ServerHistory::~ServerHistory() {
    {
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
}

QSqlDatabase ServerHistory::Database() const {
    return QSqlDatabase::database(FConnection, false);
}

bool ServerHistory::Fail(const QString& error) const {
    // libpq's texts end in a line feed, and some hold several lines.
    FProblem = error.simplified();
    return false;
}

bool ServerHistory::Execute(QSqlQuery& query) const {
    return query.exec() || Fail(query.lastError().text());
}

bool ServerHistory::Run(const QString& statement, const QVariantList& values) const {
    QSqlQuery query(Database());
    // The driver prepares a statement on the server, which takes no table's making: a text of
    // our own with nothing to bind is run as it is.
    if (values.isEmpty())
        return query.exec(statement) || Fail(query.lastError().text());
    if (!query.prepare(statement))
        return Fail(query.lastError().text());
    for (const QVariant& value : values)
        query.addBindValue(value);
    return Execute(query);
}

int ServerHistory::Version() const {
    QSqlQuery query(Database());
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool ServerHistory::Migrate() {
    // Nothing to make: a role that may only read the history reads it.
    {
        QSqlQuery known(Database());
        if (known.exec(QStringLiteral("SELECT to_regclass('schema_version') IS NOT NULL")) &&
            known.next() && known.value(0).toBool() && Version() >= SchemaVersion)
            return true;
    }
    QSqlDatabase db = Database();
    if (!db.transaction())
        return Fail(db.lastError().text());
    bool good = Run(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {SchemaLock}) &&
                Run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version "
                                   "(version INTEGER NOT NULL)"));
    int version = good ? Version() : 0;
    if (good && version == 0) {
        QSqlQuery count(Database());
        good = count.exec(QStringLiteral("SELECT count(*) FROM schema_version")) && count.next();
        if (good && count.value(0).toInt() == 0)
            good = Run(QStringLiteral("INSERT INTO schema_version VALUES (0)"));
    }
    // A later program's tables are left as they are: what this one writes, it still reads.
    for (; good && version < SchemaVersion; ++version) {
        const Step& step = Steps[version];
        for (size_t i = 0; good && i < step.Count; ++i)
            good = Run(QString::fromLatin1(step.First[i]));
        if (good)
            good = Run(QStringLiteral("UPDATE schema_version SET version = ?"), {version + 1});
    }
    return Commit(db, good);
}

bool ServerHistory::Commit(QSqlDatabase& db, bool good) const {
    if (good && db.commit())
        return true;
    if (good)
        Fail(db.lastError().text());
    db.rollback();
    return false;
}

QString ServerHistory::Query(const HistoryFilter& filter, QVariantList& values, int limit) const {
    QString text = QStringLiteral("SELECT * FROM runs") + HistoryWhere(filter, values);
    // Newest first by when they started: a station's runs kept while the server was away
    // arrive after others' later ones.
    text += QStringLiteral(" ORDER BY started DESC, id DESC");
    if (limit >= 0)
        text += QStringLiteral(" LIMIT %1").arg(limit);
    return text;
}

bool ServerHistory::Take(const QList<UnsentRow>& rows) {
    if (!FOpen)
        return false;
    QStringList names{QStringLiteral("uid"), QStringLiteral("revision"),
                      QStringLiteral("local_id")};
    QStringList sets{QStringLiteral("revision = EXCLUDED.revision"),
                     QStringLiteral("local_id = EXCLUDED.local_id")};
    for (const HistoryColumnInfo& info : HistoryColumns) {
        if (info.Column == HistoryColumn::Id || info.Column == HistoryColumn::Uid)
            continue;
        names << Quoted(info.Name);
        sets << QStringLiteral("%1 = EXCLUDED.%1").arg(Quoted(info.Name));
    }
    const QString statement =
        QStringLiteral("INSERT INTO runs (%1) VALUES (%2) ON CONFLICT (uid) DO UPDATE SET %3 "
                       "WHERE runs.revision < EXCLUDED.revision")
            .arg(names.join(QStringLiteral(", ")),
                 QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")),
                 sets.join(QStringLiteral(", ")));
    QSqlDatabase db = Database();
    if (!db.transaction())
        return Fail(db.lastError().text());
    QSqlQuery query(db);
    bool good = query.prepare(statement) || Fail(query.lastError().text());
    for (qsizetype i = 0; good && i < rows.size(); ++i) {
        const RunRecord& record = rows[i].Record;
        // By place: the statement is run again with the next row's values over these.
        int at = 0;
        query.bindValue(at++, record[HistoryColumn::Uid]);
        query.bindValue(at++, rows[i].Revision);
        query.bindValue(at++, record.Id());
        for (const HistoryColumnInfo& info : HistoryColumns)
            if (info.Column != HistoryColumn::Id && info.Column != HistoryColumn::Uid)
                query.bindValue(at++, record[info.Column]);
        good = Execute(query);
    }
    return Commit(db, good);
}
