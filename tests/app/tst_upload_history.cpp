// The upload history's file: rows written and read back through Qt's SQLite driver, a file of
// the first layout brought up to date with its rows kept, the filters of --history and of the
// window, and the rows as CSV and JSON as a spreadsheet and a script read them.
#include "app/history/history_format.h"
#include "app/history/upload_history.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using C = HistoryColumn;

namespace {

RunRecord Run(const QString& started, const QString& serial, int port, const QString& ending,
              const QVariant& exitStatus = QVariant()) {
    RunRecord record;
    record[C::Kind] = QStringLiteral("upload");
    record[C::Started] = started;
    record[C::UnitSerial] = serial;
    record[C::UnitCid] = QStringLiteral("CID OF ") + serial;
    record[C::Port] = port;
    record[C::Address] = QStringLiteral("0001");
    record[C::Image] = QStringLiteral("/work/UNIT_%1.H86").arg(port);
    if (!ending.isEmpty())
        record[C::Ending] = ending;
    record[C::ExitStatus] = exitStatus;
    return record;
}

// A file as the first version of the program left it, with one run in it.
bool WriteFirstLayout(const QString& path) {
    const QString name = QStringLiteral("first-layout");
    bool good = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        good = db.open();
        QSqlQuery q(db);
        for (const char* statement :
             {"CREATE TABLE schema_version (version INTEGER)",
              "INSERT INTO schema_version VALUES (1)",
              "CREATE TABLE runs (id INTEGER PRIMARY KEY, kind TEXT, started TEXT, ended TEXT, "
              "station TEXT, user TEXT, program_version TEXT, port INTEGER, device TEXT, "
              "address TEXT, unit_cid TEXT, unit_serial TEXT, version_before TEXT, "
              "version_after TEXT, image TEXT, image_sha256 TEXT, block_count INTEGER, "
              "baud INTEGER, download_mode TEXT, blocks_sent INTEGER, blocks_again INTEGER, "
              "timeouts INTEGER, duration_s REAL, ending TEXT, stretch TEXT, stage TEXT, "
              "description TEXT, exit_status INTEGER, not_restored TEXT, backup_file TEXT)",
              "INSERT INTO runs (kind, started, port, address, unit_serial, version_before, "
              "version_after, ending, stage, backup_file) VALUES ('upload', "
              "'2026-11-02T08:15:00.000Z', 2, '0007', 'SN000111', '2.05', '2.07', 'Complete', "
              "'leaving factory mode', '/data/Backup-0007-20261102-081500.txt')"})
            good = good && q.exec(QString::fromLatin1(statement));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return good;
}

} // namespace

class TstUploadHistory : public QObject {
    Q_OBJECT

private slots:
    void rowWrittenAndBroughtUpToDate();
    void firstLayoutMigratedWithItsRows();
    void filters_data();
    void filters();
    void csvAndJsonCarryAwkwardValues();
    void unusableFileIsSaid();
    void unsentRowsFollowEveryChange();
};

void TstUploadHistory::rowWrittenAndBroughtUpToDate() {
    QTemporaryDir dir;
    const QString path = dir.filePath(HistoryFileName);
    RunRecord record = Run("2026-12-24T10:00:00.000Z", "SN123457", 1, QString());
    qint64 id = -1;
    {
        UploadHistory history(path);
        QVERIFY2(history.IsOpen(), qPrintable(history.Problem()));
        QCOMPARE(history.Version(), UploadHistory::SchemaVersion);
        id = history.Insert(record);
        QVERIFY2(id > 0, qPrintable(history.Problem()));
        record[C::Id] = id;
        record[C::Stretch] = QStringLiteral("Download");
        record[C::SecondsAway] = 2.5;
        QVERIFY(history.Update(record));
    }
    // Another program's view of it, read only.
    const UploadHistory reader(path, true);
    QVERIFY2(reader.IsOpen(), qPrintable(reader.Problem()));
    const std::optional<RunRecord> row = reader.Row(id);
    QVERIFY(row);
    QCOMPARE((*row)[C::Stretch].toString(), QStringLiteral("Download"));
    QCOMPARE((*row)[C::SecondsAway].toDouble(), 2.5);
    QCOMPARE((*row)[C::UnitSerial].toString(), QStringLiteral("SN123457"));
    QVERIFY((*row)[C::Ended].isNull());
    QVERIFY((*row)[C::ExitStatus].isNull());
}

void TstUploadHistory::firstLayoutMigratedWithItsRows() {
    QTemporaryDir dir;
    const QString path = dir.filePath(HistoryFileName);
    QVERIFY(WriteFirstLayout(path));
    {
        UploadHistory history(path);
        QVERIFY2(history.IsOpen(), qPrintable(history.Problem()));
        QCOMPARE(history.Version(), UploadHistory::SchemaVersion);
        const QList<RunRecord> rows = history.Select({});
        QCOMPARE(rows.size(), 1);
        const RunRecord& old = rows.first();
        QCOMPARE(old[C::UnitSerial].toString(), QStringLiteral("SN000111"));
        QCOMPARE(old[C::Port].toInt(), 2);
        QCOMPARE(old[C::BackupFile].toString(),
                 QStringLiteral("/data/Backup-0007-20261102-081500.txt"));
        // Columns the first layout did not have are there now, and not known for its run.
        QVERIFY(old[C::AdapterSerial].isNull());
        QVERIFY(old[C::LineLost].isNull());
        RunRecord next = Run("2026-12-24T10:00:00.000Z", "SN000111", 2, "Complete", 0);
        next[C::LineLost] = 1;
        next[C::AdapterSerial] = QStringLiteral("A50285BI");
        QVERIFY2(history.Insert(next) > old.Id(), qPrintable(history.Problem()));
    }
    // Opened again: nothing is migrated twice, nothing lost.
    UploadHistory again(path);
    QVERIFY2(again.IsOpen(), qPrintable(again.Problem()));
    HistoryFilter unit;
    unit.Unit = QStringLiteral("SN000111");
    const QList<RunRecord> rows = again.Select(unit);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.first()[C::AdapterSerial].toString(), QStringLiteral("A50285BI"));
    QCOMPARE(rows.last()[C::Started].toString(), QStringLiteral("2026-11-02T08:15:00.000Z"));
}

void TstUploadHistory::filters_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("since"); // ISO, UTC
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("rows"); // of the runs below, newest first

    QTest::newRow("all, newest first") << ""
                                       << "" << 0 << false << "" << QList<int>{5, 4, 3, 2, 1};
    QTest::newRow("unit by serial") << "SN2"
                                    << "" << 0 << false << "" << QList<int>{4, 2};
    QTest::newRow("unit by CID") << "CID OF SN1"
                                 << "" << 0 << false << "" << QList<int>{3, 1};
    QTest::newRow("a serial is matched whole") << "SN"
                                               << "" << 0 << false << "" << QList<int>{};
    QTest::newRow("since") << ""
                           << "2026-12-03T00:00:00Z" << 0 << false << "" << QList<int>{5, 4, 3};
    QTest::newRow("port") << ""
                          << "" << 2 << false << "" << QList<int>{5, 2};
    // Not ended complete: a time-out, a run cut off (no ending), a complete one that the
    // terminal front end ended otherwise, one that left settings behind.
    QTest::newRow("failed") << ""
                            << "" << 0 << true << "" << QList<int>{5, 4, 3, 2};
    QTest::newRow("failed on a unit") << "SN1"
                                      << "" << 0 << true << "" << QList<int>{3};
    QTest::newRow("text in the image") << ""
                                       << "" << 0 << false << "UNIT_2" << QList<int>{5, 2};
    QTest::newRow("text in the ending") << ""
                                        << "" << 0 << false << "timed" << QList<int>{4};
    QTest::newRow("text with a wildcard is literal") << ""
                                                     << "" << 0 << false << "UNIT%" << QList<int>{};
}

void TstUploadHistory::filters() {
    QFETCH(QString, unit);
    QFETCH(QString, since);
    QFETCH(int, port);
    QFETCH(bool, failed);
    QFETCH(QString, text);
    QFETCH(QList<int>, rows);

    QTemporaryDir dir;
    UploadHistory history(dir.filePath(HistoryFileName));
    QVERIFY2(history.IsOpen(), qPrintable(history.Problem()));
    const QList<RunRecord> runs{
        Run("2026-12-01T09:00:00.000Z", "SN1", 1, "Complete", 0),
        Run("2026-12-02T09:00:00.000Z", "SN2", 2, "CompleteNotRestored"),
        Run("2026-12-03T09:00:00.000Z", "SN1", 1, QString()),
        Run("2026-12-04T09:00:00.000Z", "SN2", 3, "TimedOut", 5),
        Run("2026-12-05T09:00:00.000Z", "SN3", 2, "Complete", 7),
    };
    for (const RunRecord& run : runs)
        QVERIFY(history.Insert(run) > 0);

    HistoryFilter filter;
    filter.Unit = unit;
    filter.Since = since.isEmpty() ? QDateTime() : QDateTime::fromString(since, Qt::ISODate);
    filter.Port = port;
    filter.Failed = failed;
    filter.Text = text;
    QList<int> got;
    for (const RunRecord& row : history.Select(filter))
        got << int(row.Id());
    QCOMPARE(got, rows);
}

void TstUploadHistory::csvAndJsonCarryAwkwardValues() {
    RunRecord record = Run("2026-12-24T10:00:00.000Z", "SN \"7\", spare", 1, "TimedOut");
    record[C::Id] = 9;
    record[C::Description] = QStringLiteral("waiting for response to enter factory mode.\nagain");
    record[C::SecondsAway] = 1.25;
    record[C::Image] = QString::fromUtf8("/home/t\xC3\xA9"
                                         "cnico/\\fw\t\x01"
                                         ".h86");

    // CSV as RFC 4180 reads it: a field with a comma, a quote or a line break is quoted, its
    // quotes doubled.
    const QString line = CsvLine(record);
    QVERIFY(line.endsWith(QStringLiteral("\r\n")));
    QVERIFY2(line.contains(QStringLiteral(",\"SN \"\"7\"\", spare\",")), qPrintable(line));
    QVERIFY2(
        line.contains(QStringLiteral("\"waiting for response to enter factory mode.\nagain\"")),
        qPrintable(line));
    const QStringList header = CsvHeader().trimmed().split(QLatin1Char(','));
    QCOMPARE(header.size(), HistoryColumnCount);
    QCOMPARE(header.first(), QStringLiteral("id"));

    // JSON: one line, the values typed, the unknown ones left out.
    const QString json = JsonLine(record);
    QCOMPARE(json.count(QLatin1Char('\n')), 1);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value("unit_serial").toString(), QStringLiteral("SN \"7\", spare"));
    QCOMPARE(object.value("port").toInt(), 1);
    QCOMPARE(object.value("seconds_away").toDouble(), 1.25);
    QCOMPARE(object.value("id").toInt(), 9);
    QCOMPARE(object.value("image").toString(), record[C::Image].toString());
    QCOMPARE(object.value("description").toString(), record[C::Description].toString());
    QVERIFY(!object.contains("ended"));
}

void TstUploadHistory::unusableFileIsSaid() {
    QTemporaryDir dir;
    // Something that is no history stands where it would be.
    const QString path = dir.filePath(HistoryFileName);
    QVERIFY(QDir(dir.path()).mkdir(HistoryFileName));
    UploadHistory history(path);
    QVERIFY(!history.IsOpen());
    QVERIFY2(history.Problem().contains(HistoryFileName), qPrintable(history.Problem()));
    QCOMPARE(history.Insert(Run("2026-12-24T10:00:00.000Z", "SN1", 1, "Complete")), -1);

    QFile junk(dir.filePath("junk.sqlite"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const UploadHistory notADatabase(junk.fileName());
    QVERIFY(!notADatabase.IsOpen());
    QVERIFY(!notADatabase.Problem().isEmpty());
    QCOMPARE(junk.size(), 4096); // left as found
}

// What the server of a line has not taken: every row of an older file, every new row, and every
// change of a row after it was taken, whoever wrote it; never a row taken back by a late mark.
void TstUploadHistory::unsentRowsFollowEveryChange() {
    QTemporaryDir dir;
    const QString path = dir.filePath(HistoryFileName);
    QVERIFY(WriteFirstLayout(path));
    UploadHistory history(path);
    QVERIFY2(history.IsOpen(), qPrintable(history.Problem()));
    QList<UnsentRow> unsent = history.Unsent(10);
    QCOMPARE(unsent.size(), 1);
    const QString oldUid = unsent.first().Record[C::Uid].toString();
    QVERIFY(!oldUid.isEmpty());

    RunRecord record = Run("2026-12-24T10:00:00.000Z", "SN123457", 1, QString());
    record[C::Id] = history.Insert(record);
    unsent = history.Unsent(10);
    QCOMPARE(unsent.size(), 2);
    QVERIFY(unsent[0].Record.Id() < unsent[1].Record.Id());
    const QString uid = unsent[1].Record[C::Uid].toString();
    QVERIFY(!uid.isEmpty() && uid != oldUid);
    QCOMPARE(history.Unsent(1).first().Record[C::Uid].toString(), oldUid);
    QVERIFY2(history.MarkSent(unsent), qPrintable(history.Problem()));
    QVERIFY(history.Unsent(10).isEmpty());

    // A change of the row is a later revision of the same row.
    record[C::Stretch] = QStringLiteral("Download");
    QVERIFY(history.Update(record));
    unsent = history.Unsent(10);
    QCOMPARE(unsent.size(), 1);
    QCOMPARE(unsent.first().Record[C::Uid].toString(), uid);
    QCOMPARE(unsent.first().Record[C::Stretch].toString(), QStringLiteral("Download"));
    const QList<UnsentRow> taken = unsent;

    // A writer that knows nothing of revisions (an earlier program) changes it too.
    QSqlQuery older(history.Database());
    QVERIFY(history.Exec(older, QStringLiteral("UPDATE runs SET ending = ? WHERE id = ?"),
                         {QStringLiteral("Complete"), record.Id()}));
    unsent = history.Unsent(10);
    QCOMPARE(unsent.size(), 1);
    QVERIFY(unsent.first().Revision > taken.first().Revision);
    // The server's taking of the earlier revision leaves the later one to be sent.
    QVERIFY(history.MarkSent(taken));
    QCOMPARE(history.Unsent(10).size(), 1);
    QVERIFY(history.MarkSent(unsent));
    QVERIFY(history.Unsent(10).isEmpty());
    // A mark that comes late, of a revision taken before, takes nothing back.
    QVERIFY(history.MarkSent(taken));
    QVERIFY(history.Unsent(10).isEmpty());
}
QTEST_GUILESS_MAIN(TstUploadHistory)
#include "tst_upload_history.moc"
