// The record of runs that saved a backup and did not finish their restore: kept per port and
// address across program runs, in the upload history's file, whatever the paths and identities
// hold, and never mixed up.
#include "app/unfinished_run.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {
UnfinishedRun Run(const QString& port, const QByteArray& address, const QString& backup) {
    UnfinishedRun run;
    run.Port = port;
    run.Address = address;
    run.Cid = "SITE-" + address;
    run.Serial = "S" + address;
    run.BackupPath = backup;
    run.Stretch = EngineStretch::Download;
    run.BlockNo = 3;
    run.BlockCount = 40;
    run.Started = QDateTime(QDate(2026, 12, 24), QTime(10, 15, 0, 250));
    return run;
}

// Runs `statements` on the records' file as another program would; the number of records after.
int RecordsAfter(const QString& path, const QStringList& statements = {}) {
    const QString name = QStringLiteral("records-by-hand");
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            bool good = true;
            for (const QString& statement : statements)
                good = good && query.exec(statement);
            if (good && query.exec(QStringLiteral("SELECT count(*) FROM unfinished_runs")) &&
                query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

void CompareRuns(const UnfinishedRun& found, const UnfinishedRun& kept) {
    QCOMPARE(found.Port, kept.Port);
    QCOMPARE(found.Address, kept.Address);
    QCOMPARE(found.Cid, kept.Cid);
    QCOMPARE(found.Serial, kept.Serial);
    QCOMPARE(found.BackupPath, kept.BackupPath);
    QCOMPARE(found.Stretch, kept.Stretch);
    QCOMPARE(found.BlockNo, kept.BlockNo);
    QCOMPARE(found.BlockCount, kept.BlockCount);
    QCOMPARE(found.Started, kept.Started);
}
} // namespace

class TstUnfinishedRuns : public QObject {
    Q_OBJECT
private slots:
    void keptAcrossPrograms_data();
    void keptAcrossPrograms();
    void onePerPortAndAddress();
    void finishDropsOnlyItsOwn();
    void foundByIdentity();
    void damagedLinesPassedOver();
    void unwritableFolderSaid();
};

void TstUnfinishedRuns::keptAcrossPrograms_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QByteArray>("cid");
    QTest::newRow("plain") << "/dev/ttyUSB0"
                           << "/home/tech/Backup-0001-20261224-101500.txt"
                           << QByteArray("SITE-0001");
    // Every character that could end a field or a line, or look like an encoding.
    QTest::newRow("tabs, line ends, percent signs")
        << "/dev/serial/by-id/usb-FTDI\tA%20B"
        << "/tmp/a\nb/Backup\r-0001 %41.txt" << QByteArray("CID\twith\ntab");
    QTest::newRow("not ASCII") << "COM3" << QString::fromUtf8("/home/técnico/Sicherung ü.txt")
                               << QByteArray("\xC3\xA9");
    QTest::newRow("no identity") << "COM1"
                                 << "C:/upload/Backup-0042.txt" << QByteArray();
}

void TstUnfinishedRuns::keptAcrossPrograms() {
    QFETCH(QString, port);
    QFETCH(QString, backup);
    QFETCH(QByteArray, cid);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + '/';
    UnfinishedRun run = Run(port, "0042", backup);
    run.Cid = cid;
    UnfinishedRuns(folder).Record(run);

    // Another program on the same folder.
    const UnfinishedRuns later(folder);
    const std::optional<UnfinishedRun> found = later.Find(port, "0042");
    QVERIFY(found);
    CompareRuns(*found, run);
    QVERIFY(!later.Find(port, "0043"));
    QVERIFY(!later.Find(port + "x", "0042"));
}

void TstUnfinishedRuns::onePerPortAndAddress() {
    QTemporaryDir dir;
    const QString folder = dir.path() + '/';
    UnfinishedRuns runs(folder);
    runs.Record(Run("/dev/ttyUSB0", "0001", "first.txt"));
    runs.Record(Run("/dev/ttyUSB1", "0001", "other port.txt"));
    runs.Record(Run("/dev/ttyUSB0", "0002", "other address.txt"));
    // The same unit's next stretch: the record is brought up to date, not doubled.
    UnfinishedRun further = Run("/dev/ttyUSB0", "0001", "first.txt");
    further.Stretch = EngineStretch::Recovery;
    runs.Record(further);
    QVERIFY(runs.Problem().isEmpty());

    QCOMPARE(runs.Find("/dev/ttyUSB0", "0001")->Stretch, EngineStretch::Recovery);
    QCOMPARE(runs.Find("/dev/ttyUSB1", "0001")->BackupPath, QString("other port.txt"));
    QCOMPARE(runs.Find("/dev/ttyUSB0", "0002")->BackupPath, QString("other address.txt"));
    QCOMPARE(RecordsAfter(runs.Path()), 3);
}

void TstUnfinishedRuns::finishDropsOnlyItsOwn() {
    QTemporaryDir dir;
    UnfinishedRuns runs(dir.path() + '/');
    runs.Record(Run("COM1", "0001", "a.txt"));
    runs.Record(Run("COM2", "0001", "b.txt"));
    runs.Finish("COM1", "0001");
    QVERIFY(!runs.Find("COM1", "0001"));
    QVERIFY(runs.Find("COM2", "0001"));
    runs.Finish("COM1", "0001"); // nothing left there: no harm
    runs.Finish("COM2", "0001");
    QVERIFY(!runs.Find("COM2", "0001"));
    QCOMPARE(RecordsAfter(runs.Path()), 0);
}

void TstUnfinishedRuns::foundByIdentity() {
    QTemporaryDir dir;
    UnfinishedRuns runs(dir.path() + '/');
    UnfinishedRun older = Run("COM1", "0001", "older.txt");
    UnfinishedRun newer = Run("COM2", "0005", "newer.txt");
    newer.Cid = older.Cid;
    newer.Serial = older.Serial;
    newer.Started = older.Started.addSecs(60);
    UnfinishedRun blank = Run("COM3", "0001", "blank.txt");
    blank.Cid.clear();
    blank.Serial.clear();
    runs.Record(newer);
    runs.Record(older);
    runs.Record(blank);

    QCOMPARE(runs.FindByIdentity(older.Cid, older.Serial)->BackupPath, QString("newer.txt"));
    QVERIFY(!runs.FindByIdentity(older.Cid, "another serial"));
    // A unit whose identity is unknown is never taken for another whose identity is unknown.
    QVERIFY(!runs.FindByIdentity({}, {}));
}

void TstUnfinishedRuns::damagedLinesPassedOver() {
    QTemporaryDir dir;
    UnfinishedRuns runs(dir.path() + '/');
    runs.Record(Run("COM1", "0001", "good.txt"));
    // Records no run of this program makes: a stretch that is no number, one it does not know,
    // no port.
    QCOMPARE(RecordsAfter(runs.Path(),
                          {"INSERT INTO unfinished_runs VALUES ('COM2', '0001', '', '', 'x.txt', "
                           "'not a number', 0, 0, '')",
                           "INSERT INTO unfinished_runs VALUES ('COM3', '0001', '', '', 'x.txt', "
                           "999, 0, 0, '')",
                           "INSERT INTO unfinished_runs VALUES ('', '0001', '', '', 'x.txt', 3, "
                           "0, 0, '')"}),
             4);
    QVERIFY(runs.Find("COM1", "0001"));
    QVERIFY(!runs.Find("COM2", "0001"));
    QVERIFY(!runs.Find("COM3", "0001"));
    QVERIFY(!runs.Find("", "0001"));
    // Kept working: a record added beside them is found.
    runs.Record(Run("COM4", "0001", "next.txt"));
    QVERIFY(runs.Find("COM4", "0001"));
}

void TstUnfinishedRuns::unwritableFolderSaid() {
    QTemporaryDir dir;
    UnfinishedRuns runs(dir.path() + "/missing folder/");
    runs.Record(Run("COM1", "0001", "a.txt"));
    QVERIFY(!runs.Problem().isEmpty());
    QVERIFY(!runs.Find("COM1", "0001"));
}

QTEST_GUILESS_MAIN(TstUnfinishedRuns)
#include "tst_unfinished_runs.moc"
