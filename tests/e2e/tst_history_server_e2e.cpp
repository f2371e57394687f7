// A line of stations sharing its history on a PostgreSQL server that the test starts itself:
// transceiver-upload-cli and transceiver-sim as processes, each station a program folder of its
// own, the server read back with queries of the test's own. Two stations side by side, the
// server stopped in the middle of a run, a server that is not there at all, --history against
// it, and a password that shows nowhere.
#include "app/history/history_window.h"
#include "app/history/run_record.h"
#include "app/history/server_history.h"
#include "e2e/cli_run.h"
#include "support/hex_image.h"
#include "support/pg_server.h"
#include "support/required_tool.h"
#include "support/sim_process.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <csignal>
#include <memory>

using C = HistoryColumn;

namespace {

const QString ImageName = QStringLiteral("UNIT.H86");
const QString Unreachable = QStringLiteral("cannot be reached");

QStringList UnitOptions(const QString& serial) {
    return {"--baud", "57600", "--reset-seconds", "0.2", "--factory", "EIDS=" + serial};
}
const QStringList Upload{"--port", "1", "--baud", "57600", "--fast", ImageName};
const QStringList Check{"--check", ImageName};

// The rows of a station's own file by column name, oldest first, with how far the server has
// taken them.
struct LocalRow {
    QVariantMap Values;
    bool Sent = false;
};

QList<LocalRow> LocalRows(const QString& folder) {
    QList<LocalRow> rows;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder + QStringLiteral("/history.sqlite"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral(
                             "SELECT *, revision = sent_revision AS taken FROM runs ORDER BY id")))
            while (query.next()) {
                LocalRow row;
                for (const HistoryColumnInfo& info : HistoryColumns)
                    row.Values.insert(QString::fromLatin1(info.Name), query.value(info.Name));
                row.Sent = query.value(QStringLiteral("taken")).toBool();
                rows << row;
            }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The server's rows in the order it took them first: the station's row number, then every
// column but the server's own id, as the file has them.
QString ServerColumns() {
    QStringList names{QStringLiteral("local_id")};
    for (const HistoryColumnInfo& info : HistoryColumns)
        if (info.Column != C::Id)
            names << QLatin1Char('"') + QLatin1String(info.Name) + QLatin1Char('"');
    return names.join(QStringLiteral(", "));
}

QList<QVariantList> ServerRows(PgServer& server, const QString& database) {
    return server.Rows(database,
                       QStringLiteral("SELECT %1 FROM runs ORDER BY id").arg(ServerColumns()));
}

// A server row and the file's row it came from hold the same values.
QString Difference(const QVariantList& serverRow, const LocalRow& local) {
    if (serverRow.value(0).toLongLong() != local.Values.value("id").toLongLong())
        return QStringLiteral("row %1 of the file came as %2")
            .arg(local.Values.value("id").toString(), serverRow.value(0).toString());
    int at = 1;
    for (const HistoryColumnInfo& info : HistoryColumns) {
        if (info.Column == C::Id)
            continue;
        const QVariant mine = local.Values.value(QString::fromLatin1(info.Name));
        const QVariant theirs = serverRow.value(at++);
        const bool same = mine.isNull() == theirs.isNull() &&
                          (info.Type == QLatin1String("REAL")
                               ? qFuzzyCompare(1 + mine.toDouble(), 1 + theirs.toDouble())
                               : mine.toString() == theirs.toString());
        if (!same)
            return QStringLiteral("%1: %2 in the file, %3 on the server")
                .arg(info.Name, mine.toString(), theirs.toString());
    }
    return {};
}

int Count(const QString& text, const QString& part) {
    return int(text.count(part));
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstHistoryServerE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void twoStationsSideBySide();
    void serverStoppedDuringARun();
    void serverNotThere();
    void lateRevisionTakesNothingBack();

private:
    // A station: its program folder, its image, and the server named in its settings file.
    bool Station(CliRun& cli, const QString& database);
    // Every file the station wrote holds no password.
    void NoPasswordIn(const CliRun& cli);
    // The server holds the station's rows, each once, in their order, as the file has them.
    void ServerHoldsTheFile(const CliRun& cli, const QString& database, int rows);

    QTemporaryDir FDir;
    std::unique_ptr<PgServer> FServer;
};

void TstHistoryServerE2e::initTestCase() {
    if (PgServer::Programs().isEmpty()) {
        if (InContinuousIntegration())
            QFAIL("postgres (Debian package postgresql) is not installed");
        QSKIP("postgres (Debian package postgresql) is not installed");
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        if (InContinuousIntegration())
            QFAIL("Qt's PostgreSQL driver (Debian package libqt6sql6-psql) is not installed");
        QSKIP("Qt's PostgreSQL driver (Debian package libqt6sql6-psql) is not installed");
    }
    QVERIFY(FDir.isValid());
    FServer = std::make_unique<PgServer>(FDir.path());
    QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
}

bool TstHistoryServerE2e::Station(CliRun& cli, const QString& database) {
    return cli.Install() && HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({8})) &&
           WriteText(cli.Path("settings.txt"), "# the line's history\nhistory-db = " +
                                                   FServer->Url(database).toUtf8() + "\n");
}

void TstHistoryServerE2e::NoPasswordIn(const CliRun& cli) {
    const QByteArray password = PgServer::Password.toUtf8();
    QVERIFY2(!cli.Out.join('\n').contains(PgServer::Password), qPrintable(cli.Transcript()));
    QVERIFY2(!cli.Err.contains(PgServer::Password), qPrintable(cli.Transcript()));
    for (const QString& name :
         {QStringLiteral("history.sqlite"), QStringLiteral("history.sqlite-wal"),
          QStringLiteral("Capture.txt")})
        QVERIFY2(!FileBytes(cli.Path(name)).contains(password), qPrintable(name));
}

void TstHistoryServerE2e::ServerHoldsTheFile(const CliRun& cli, const QString& database, int rows) {
    const QList<LocalRow> local = LocalRows(cli.Folder);
    QCOMPARE(local.size(), rows);
    QList<QVariantList> taken;
    for (const QVariantList& row : ServerRows(*FServer, database))
        // The identity is the last column.
        if (std::any_of(local.begin(), local.end(), [&row](const LocalRow& mine) {
                return mine.Values.value("uid") == row.last();
            }))
            taken << row;
    QVERIFY2(taken.size() == rows, qPrintable(FServer->Error()));
    for (int i = 0; i < rows; ++i) {
        QVERIFY2(local[i].Sent, qPrintable(local[i].Values.value("id").toString()));
        const QString difference = Difference(taken[i], local[i]);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void TstHistoryServerE2e::twoStationsSideBySide() {
    const QString database = QStringLiteral("two_stations");
    QVERIFY2(FServer->MakeDatabase(database), qPrintable(FServer->Error()));
    std::array<CliRun, 2> stations;
    std::array<std::unique_ptr<SimProcess>, 2> units;
    for (size_t i = 0; i < stations.size(); ++i) {
        QVERIFY2(Station(stations[i], database), qPrintable(stations[i].Error));
        units[i] = std::make_unique<SimProcess>(UnitOptions(QStringLiteral("SN10%1").arg(i)));
        QVERIFY2(units[i]->Start(), qPrintable(units[i]->Error()));
    }
    for (size_t i = 0; i < stations.size(); ++i)
        stations[i].Start(Upload, Environment(units[i]->SlavePath()));
    for (CliRun& station : stations) {
        QVERIFY2(station.Finish(), qPrintable(station.Error));
        QVERIFY2(station.Status == 0, qPrintable(station.Transcript()));
        QVERIFY2(!station.Err.contains(Unreachable), qPrintable(station.Transcript()));
    }
    // Both stations' first row is their row 1: the server tells them apart by identity.
    QCOMPARE(ServerRows(*FServer, database).size(), 2);
    for (size_t i = 0; i < stations.size(); ++i) {
        ServerHoldsTheFile(stations[i], database, 1);
        NoPasswordIn(stations[i]);
        QCOMPARE(LocalRows(stations[i].Folder).first().Values.value("unit_serial").toString(),
                 QStringLiteral("SN10%1").arg(i));
    }

    // --history reads the line's runs from the server the settings name, with its filters.
    CliRun& first = stations[0];
    QVERIFY(first.Run({"--history", "--format", "jsonl"}, Environment(QString())));
    QVERIFY2(first.Status == 0 && first.Out.size() == 2, qPrintable(first.Transcript()));
    QStringList serials;
    for (const QString& line : first.Out)
        serials << QJsonDocument::fromJson(line.toUtf8()).object().value("unit_serial").toString();
    serials.sort();
    QCOMPARE(serials, (QStringList{"SN100", "SN101"}));
    QVERIFY(first.Run({"--history", "--unit", "SN101", "--format", "csv"}, Environment(QString())));
    QVERIFY2(first.Status == 0 && first.Out.size() == 2 && first.Out[1].contains("SN101"),
             qPrintable(first.Transcript()));
    // The option names the server too, or, left empty, the station's own file only.
    QVERIFY(first.Run({"--history", "--history-db", FServer->Url(database), "--format", "jsonl"},
                      Environment(QString())));
    QVERIFY2(first.Status == 0 && first.Out.size() == 2, qPrintable(first.Transcript()));
    QVERIFY(
        first.Run({"--history", "--history-db", "", "--format", "jsonl"}, Environment(QString())));
    QVERIFY2(first.Status == 0 && first.Out.size() == 1 && first.Out[0].contains("SN100"),
             qPrintable(first.Transcript()));
    NoPasswordIn(first);

    // The History window likewise.
    THistoryWindow window;
    window.Open(first.Path("history.sqlite"), FServer->Url(database));
    QCOMPARE(window.Model().rowCount(), 2);

    // The first station's unit put on the second station's bench: the line's history knows it
    // holds the image, although the second station's own file does not.
    CliRun& second = stations[1];
    second.Start(QStringList{"--repeat"} + Upload, Environment(units[0]->SlavePath()));
    const bool said = second.WaitForOutput(QStringLiteral("already done"), 120000);
    ::kill(pid_t(second.ProcessId()), SIGINT);
    QVERIFY2(second.Finish(), qPrintable(second.Error));
    QVERIFY2(said, qPrintable(second.Transcript()));
    QVERIFY2(!second.Out
                  .filter(QRegularExpression("^Unit 1 already done: it holds UNIT.H86 since "
                                             "\\d{4}-.* \\(history row \\d+ of "
                                             "postgresql://"))
                  .isEmpty(),
             qPrintable(second.Transcript()));
    QCOMPARE(LocalRows(second.Folder).size(), 1);
    NoPasswordIn(second);
}

void TstHistoryServerE2e::serverStoppedDuringARun() {
    const QString database = QStringLiteral("stopped");
    QVERIFY2(FServer->MakeDatabase(database), qPrintable(FServer->Error()));
    CliRun cli;
    QVERIFY2(Station(cli, database), qPrintable(cli.Error));
    SimProcess unit(UnitOptions(QStringLiteral("SN200")));
    QVERIFY2(unit.Start(), qPrintable(unit.Error()));
    cli.Start(QStringList{"--json", "--capture"} + Upload, Environment(unit.SlavePath()));
    // Held still while the server goes, so that the rest of the run meets it gone.
    QVERIFY2(cli.WaitForOutput(QStringLiteral("\"stretch\":\"ConfigBackup\"")),
             qPrintable(cli.Transcript()));
    ::kill(pid_t(cli.ProcessId()), SIGSTOP);
    const bool stopped = FServer->Stop();
    ::kill(pid_t(cli.ProcessId()), SIGCONT);
    QVERIFY2(stopped, qPrintable(FServer->Error()));
    QVERIFY2(cli.Finish(), qPrintable(cli.Error));

    // The run went on as without a server; the server's absence said once, masked.
    QVERIFY2(cli.Status == 0, qPrintable(cli.Transcript()));
    QVERIFY2(Count(cli.Err, Unreachable) == 1, qPrintable(cli.Transcript()));
    QVERIFY2(
        cli.Err.contains(
            FServer->Url(database, false).replace(PgServer::User + "@", PgServer::User + ":***@")),
        qPrintable(cli.Transcript()));
    int problems = 0;
    QJsonObject end;
    for (const QString& line : cli.Out) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        problems += event.value("event") == "problem" &&
                    event.value("text").toString().contains(Unreachable);
        if (event.value("event") == "end")
            end = event;
    }
    QCOMPARE(problems, 1);
    QVERIFY(!end.value("history_server_problem").toString().isEmpty());
    QVERIFY(end.value("history_server").toString().contains(":***@"));
    QCOMPARE(end.value("history").toObject().value("ending").toString(),
             QStringLiteral("Complete"));
    NoPasswordIn(cli);
    QVERIFY(!LocalRows(cli.Folder).first().Sent);

    // Back: the next run sends what was kept, in order, each row once, in its final state.
    QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
    QVERIFY(cli.Run(Check, Environment(QString())));
    QVERIFY2(cli.Status == 0 && !cli.Err.contains(Unreachable), qPrintable(cli.Transcript()));
    ServerHoldsTheFile(cli, database, 2);
    QCOMPARE(ServerRows(*FServer, database).size(), 2);
}

void TstHistoryServerE2e::serverNotThere() {
    const QString database = QStringLiteral("not_there");
    QVERIFY2(FServer->MakeDatabase(database), qPrintable(FServer->Error()));
    CliRun cli;
    QVERIFY2(Station(cli, database), qPrintable(cli.Error));
    QVERIFY2(FServer->Stop(), qPrintable(FServer->Error()));
    // Runs end as they would without a server, each saying so once.
    for (int run = 0; run < 2; ++run) {
        QVERIFY(cli.Run(Check, Environment(QString())));
        QVERIFY2(cli.Status == 0 && Count(cli.Err, Unreachable) == 1, qPrintable(cli.Transcript()));
        QVERIFY2(cli.Err.contains(":***@"), qPrintable(cli.Transcript()));
        NoPasswordIn(cli);
    }
    // --history of the line cannot answer for it: said, masked, exit 1.
    QVERIFY(cli.Run({"--history"}, Environment(QString())));
    QVERIFY2(cli.Status == 1 && cli.Err.contains(Unreachable) && cli.Err.contains(":***@"),
             qPrintable(cli.Transcript()));
    NoPasswordIn(cli);
    // The History window shows the station's own runs meanwhile, and says whose they are.
    {
        THistoryWindow window;
        window.Open(cli.Path("history.sqlite"), FServer->Url(database));
        QCOMPARE(window.Model().rowCount(), 2);
        const QString said = window.findChild<QLabel*>("RowCount")->text();
        QVERIFY2(said.contains(Unreachable) && said.contains(":***@") &&
                     !said.contains(PgServer::Password),
                 qPrintable(said));
    }

    QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
    // The password from libpq's own route, not the URL.
    QProcessEnvironment environment = Environment(QString());
    environment.insert(QStringLiteral("PGPASSWORD"), PgServer::Password);
    QVERIFY(
        cli.Run(QStringList{"--history-db", FServer->Url(database, false)} + Check, environment));
    QVERIFY2(cli.Status == 0 && !cli.Err.contains(Unreachable), qPrintable(cli.Transcript()));
    ServerHoldsTheFile(cli, database, 3);
}

// Two programs of one folder may send the same row, the one an earlier state of it than the
// other has sent already: the server keeps the later one, and one row.
void TstHistoryServerE2e::lateRevisionTakesNothingBack() {
    const QString database = QStringLiteral("late");
    QVERIFY2(FServer->Start(), qPrintable(FServer->Error()));
    QVERIFY2(FServer->MakeDatabase(database), qPrintable(FServer->Error()));
    ServerHistory server(ParseServerUrl(FServer->Url(database)));
    QVERIFY2(server.IsOpen(), qPrintable(server.Problem()));
    QCOMPARE(server.Version(), ServerHistory::SchemaVersion);
    UnsentRow early;
    early.Record[C::Id] = 7;
    early.Record[C::Uid] = QUuid::createUuid().toString(QUuid::WithoutBraces);
    early.Record[C::Stretch] = QStringLiteral("Download");
    early.Revision = 2;
    UnsentRow later = early;
    later.Record[C::Stretch] = QStringLiteral("LeavingFactory");
    later.Record[C::Ending] = QStringLiteral("Complete");
    later.Revision = 5;
    QVERIFY2(server.Take({later}), qPrintable(server.Problem()));
    QVERIFY2(server.Take({early}), qPrintable(server.Problem()));
    const QList<QVariantList> rows = FServer->Rows(
        database, QStringLiteral("SELECT revision, stretch, ending, local_id FROM runs"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first(), (QVariantList{5, "LeavingFactory", "Complete", 7}));
    // Read back through the filters as --history reads it.
    const QList<RunRecord> read = server.Select({});
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first()[C::Uid], early.Record[C::Uid]);
}

QTEST_MAIN(TstHistoryServerE2e)
#include "tst_history_server_e2e.moc"
