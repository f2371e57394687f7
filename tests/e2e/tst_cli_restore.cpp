// The terminal front end's two runs besides the upload: --restore, a backup file's settings put
// back into a unit (transceiver-sim as a process), and --check, an image checked with no port
// opened. Each run is judged by its exit status, its last line and what the unit holds.
#include "app/time_texts.h"
#include "e2e/cli_run.h"
#include "support/hex_image.h"
#include "support/not_a_file.h"
#include "support/sim_process.h"

#include <QDir>
#include <QJsonArray>
#include <QtTest>

namespace {

constexpr int Complete = 0;
constexpr int FileCheckFailed = 4;
constexpr int NotRestored = 6;
constexpr int OtherUnit = 9;

const QString ImageName = QStringLiteral("UNIT.H86");
const QString BackupName = QStringLiteral("Backup-0001-test.txt");
const QStringList QuickReset{"--reset-seconds", "1"};

// The commands the unit received that begin with `start`.
QStringList Received(const SimProcess& sim, const QString& start) {
    QStringList found;
    for (const QJsonValue command : sim.State().value("commands").toArray())
        if (command.toString().startsWith(start))
            found << command.toString();
    return found;
}

QByteArray Lines(const QList<QByteArray>& lines) {
    return lines.join("\r\n") + "\r\n";
}

// A backup as an upload writes it, of a unit with the simulator's values but two of them.
const QList<QByteArray> Backup{"FAC=E ",       "EID=MMK3-4410", "UIF=0.950",
                               "UFQ=433.1000", "AMP=3",         "CID=" + QByteArray(24, '-'),
                               "FAC=D "};

} // namespace

class TstCliRestore : public QObject {
    Q_OBJECT

private slots:
    void backupOfAnUploadPutBack();
    void restoreRuns_data();
    void restoreRuns();
    void identityOfTheUnit_data();
    void identityOfTheUnit();
    void checkWithoutAUnit_data();
    void checkWithoutAUnit();
};

void TstCliRestore::backupOfAnUploadPutBack() {
    // An upload writes the backup of the first unit...
    SimProcess first(QuickReset + QStringList{"--baud", "57600"});
    QVERIFY2(first.Start(), qPrintable(first.Error()));
    CliRun upload;
    QVERIFY2(upload.Install(), qPrintable(upload.Error));
    QVERIFY(HexImage::WriteFile(upload.Path(ImageName), HexImage::SeededLayout({8})));
    QVERIFY2(
        upload.Run({"--port", "1", "--baud", "57600", ImageName}, Environment(first.SlavePath())),
        qPrintable(upload.Error));
    QVERIFY2(upload.Status == Complete, qPrintable(upload.Transcript()));
    const QStringList backups =
        QDir(upload.Dir.path()).entryList({QStringLiteral("Backup-0001-*.txt")}, QDir::Files);
    QCOMPARE(backups.size(), 1);
    QVERIFY2(first.Stop(), qPrintable(first.Diagnostics()));

    // ... and puts it back into a unit whose settings were changed.
    SimProcess second({"--baud", "19200", "--config", "UFQ=433.1000", "--config", "AMP=9",
                       "--factory", "UIF=0.123", "--factory", "EIDS=SN000000"});
    QVERIFY2(second.Start(), qPrintable(second.Error()));
    CliRun restore;
    QVERIFY2(restore.Install(), qPrintable(restore.Error));
    const QString backup = upload.Dir.filePath(backups.first());
    QVERIFY2(restore.Run({"--port", "1", "--baud", "19200", "--restore", backup},
                         Environment(second.SlavePath())),
             qPrintable(restore.Error));
    QVERIFY2(restore.Status == Complete, qPrintable(restore.Transcript()));
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const int settings = int(file.readAll().count("\r\n")) - 2; // without FAC=E and FAC=D
    QCOMPARE(restore.Out.last(), QString("Restored %1 settings").arg(settings));
    QVERIFY2(second.Stop(), qPrintable(second.Diagnostics()));
    QCOMPARE(ValuesText(second.State(), "config"), ValuesText(first.State(), "config"));
    QCOMPARE(ValuesText(second.State(), "factory"), ValuesText(first.State(), "factory"));
    QCOMPARE(second.State().value("factory_mode").toBool(), false);
}

void TstCliRestore::restoreRuns_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("search"); // options of the link check
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QString>("command"); // sent `sends` times
    QTest::addColumn<int>("sends");

    const QByteArray backup = Lines(Backup);
    QTest::newRow("all taken") << backup << QStringList() << QStringList() << Complete
                               << "Restored 5 settings"
                               << "<0001/AMP=3" << 1;
    // Found by the search at 57600 and moved to 9600 first.
    QTest::newRow("found by the search")
        << backup << QStringList{"--baud", "57600"} << QStringList{"--search"} << Complete
        << "Restored 5 settings"
        << "<0001/UFQ=433.1000" << 1;
    QTest::newRow("a line lost twice, then answered")
        << backup << QStringList{"--ignore", "UFQ:1,2"} << QStringList() << Complete
        << "Restored 5 settings"
        << "<0001/UFQ=433.1000" << 3;
    QTest::newRow("a setting never answered") << backup << QStringList{"--ignore", "AMP"}
                                              << QStringList() << NotRestored << "Not restored: AMP"
                                              << "<0001/AMP=3" << 3;
    QTest::newRow("two settings, one an identity entry, never answered")
        << backup << QStringList{"--ignore", "EID", "--ignore", "CID"} << QStringList()
        << NotRestored << "Not restored: EID M, CID"
        << "<0001/CID=" + QString(24, '-') << 3;
    // Sent again after the pause until the unit takes it.
    QTest::newRow("a refused factory entry") << backup << QStringList{"--refuse-factory", "2"}
                                             << QStringList() << Complete << "Restored 5 settings"
                                             << "<0001/EID=MMK3-4410" << 3;
    QTest::newRow("factory mode not entered")
        << backup << QStringList{"--ignore", "FAC"} << QStringList() << 5
        << "Timed out waiting for response to enter factory mode."
        << "<0001/FAC=E " << 3;
    QTest::newRow("a line that is no set command")
        << Lines({"FAC=E ", "UFQ=433.1000", "ufq=1", "FAC=D "}) << QStringList() << QStringList()
        << FileCheckFailed
        << "Backup-0001-test.txt, line 3: neither a set command (such as \"UFQ=451.2500\") nor "
           "\"FAC=E \" or \"FAC=D \": \"ufq=1\""
        << "<0001/" << 0;
    QTest::newRow("a query")
        << Lines({"UFQ?"}) << QStringList() << QStringList() << FileCheckFailed
        << "Backup-0001-test.txt, line 1: neither a set command (such as \"UFQ=451.2500\") nor "
           "\"FAC=E \" or \"FAC=D \": \"UFQ?\""
        << "<0001/" << 0;
    QTest::newRow("an empty file") << QByteArray() << QStringList() << QStringList()
                                   << FileCheckFailed << "Backup-0001-test.txt holds no settings"
                                   << "<0001/" << 0;
    // It would leave the unit in factory mode.
    QTest::newRow("factory mode never left")
        << Lines({"FAC=E ", "UIF=0.950", "UFQ=433.1000"}) << QStringList() << QStringList()
        << FileCheckFailed
        << "Backup-0001-test.txt, line 1: \"FAC=E \" is not closed by a \"FAC=D \" after it: the "
           "unit would be left in factory mode"
        << "<0001/" << 0;
    // An editor's mark before the first line: passed over, and the line goes as it is.
    QTest::newRow("a byte-order mark first") << "\xEF\xBB\xBF" + backup << QStringList()
                                             << QStringList() << Complete << "Restored 5 settings"
                                             << "<0001/FAC=E " << 1;
}

void TstCliRestore::restoreRuns() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, search);
    QFETCH(int, status);
    QFETCH(QString, lastLine);
    QFETCH(QString, command);
    QFETCH(int, sends);

    SimProcess sim(simOptions);
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(WriteText(cli.Path(BackupName), file));
    QVERIFY2(cli.Run(QStringList{"--port", "1", "--baud", "9600", "--restore", BackupName} + search,
                     Environment(sim.SlavePath())),
             qPrintable(cli.Error));
    QVERIFY2(cli.Status == status, qPrintable(cli.Transcript()));
    QVERIFY2(!cli.Out.isEmpty(), qPrintable(cli.Transcript()));
    QCOMPARE(cli.Out.last(), lastLine);
    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    QCOMPARE(Received(sim, command).size(), sends);
    if (status == FileCheckFailed) {
        // Refused before anything was opened: the unit heard nothing.
        QVERIFY(sim.State().value("commands").toArray().isEmpty());
    } else if (status != 5) {
        QCOMPARE(sim.State().value("factory_mode").toBool(), false);
        QCOMPARE(Received(sim, "<0001/FAC=D ").size(), 1);
    }
}

void TstCliRestore::identityOfTheUnit_data() {
    QTest::addColumn<QStringList>("simOptions"); // the unit's identity
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("written");

    const QStringList otherSerial{"--factory", "EIDS=SN765432"};
    QTest::newRow("its own file") << QStringList() << QStringList() << Complete << true;
    QTest::newRow("another serial number") << otherSerial << QStringList() << OtherUnit << false;
    QTest::newRow("another CID, the same serial")
        << QStringList{"--config", "CID=KOVI LINK SOUTH RIDGE 03"} << QStringList() << OtherUnit
        << false;
    QTest::newRow("another serial, --other-unit")
        << otherSerial << QStringList{"--other-unit"} << Complete << true;
    // New firmware that came up with blank values: the unit's own file puts them back.
    QTest::newRow("a unit with blank identity")
        << QStringList{"--factory", "EIDS=SN000000", "--config", "CID=CID NOT SET 000000000000"}
        << QStringList() << Complete << true;
    // An identity that cannot be read is no proof of another unit.
    QTest::newRow("identity queries unanswered")
        << QStringList{"--factory", "EIDS=SN765432", "--ignore", "EID", "--ignore", "CID"}
        << QStringList() << NotRestored << true;
}

void TstCliRestore::identityOfTheUnit() {
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(bool, written);

    // The backup of the simulator's own unit, with one setting the unit does not hold now.
    const QList<QByteArray> own{
        "FAC=E ", "EID=SSN123457", "UIF=0.950", "UFQ=433.1000", "CID=KOVI LINK NORTH RIDGE 07",
        "FAC=D "};
    SimProcess sim(simOptions);
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(WriteText(cli.Path(BackupName), Lines(own)));
    QVERIFY2(
        cli.Run(QStringList{"--port", "1", "--baud", "9600", "--restore", BackupName} + options,
                Environment(sim.SlavePath())),
        qPrintable(cli.Error));
    QVERIFY2(cli.Status == status, qPrintable(cli.Transcript()));
    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    const QJsonObject state = sim.State();
    QCOMPARE(state.value("factory_mode").toBool(), false);
    QCOMPARE(state.value("config").toObject().value("UFQ").toString() == "433.1000", written);
    if (status == Complete)
        QCOMPARE(state.value("factory").toObject().value("EIDS").toString(), QString("SN123457"));
    if (status == OtherUnit) {
        // Nothing but the identity was asked; both identities are shown.
        QCOMPARE(Received(sim, "<0001/FAC=").size(), 0);
        QVERIFY2(cli.Out.join('\n').contains("the file: CID KOVI LINK NORTH RIDGE 07, serial "
                                             "SN123457"),
                 qPrintable(cli.Transcript()));
        QVERIFY2(cli.Out.join('\n').contains("the unit: CID"), qPrintable(cli.Transcript()));
    }
}

void TstCliRestore::checkWithoutAUnit_data() {
    QTest::addColumn<QByteArray>("text"); // empty: a good image of 20 blocks
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines"); // the whole output

    QList<QByteArray> lines = HexImage::Lines(HexImage::SeededLayout({20}));
    const QByteArray good = lines.join("\r\n") + "\r\n";
    // 20 records: two full blocks and one part block.
    const int blocks = 3;
    const QStringList shown{"File open, format good: " + ImageName,
                            QString("Block count: %1").arg(blocks)};
    QTest::newRow("good, at 9600") << good << QStringList() << Complete
                                   << shown + QStringList{ExpectedTimeText(9600, int16_t(blocks))};
    QTest::newRow("good, at 57600")
        << good << QStringList{"--baud", "57600"} << Complete
        << shown + QStringList{ExpectedTimeText(57600, int16_t(blocks))};
    // The file's size would give 2 blocks, and fewer than none in 16 bits.
    QTest::newRow("LF line ends") << (lines.join("\n") + "\n") << QStringList() << Complete
                                  << shown + QStringList{ExpectedTimeText(9600, int16_t(blocks))};
    QTest::newRow("text after the end record")
        << good + QByteArray(21 * 1024 * 1024, 'z') + "\r\n"
        << QStringList() << Complete
        << shown + QStringList{ExpectedTimeText(9600, int16_t(blocks))};
    QTest::newRow("empty file") << QByteArray() << QStringList() << FileCheckFailed
                                << QStringList{"Bad first line "};
    QTest::newRow("no segment record first")
        << (lines.mid(1).join("\r\n") + "\r\n") << QStringList() << FileCheckFailed
        << QStringList{"Bad Data File format. Cannot use. Choose again."};
    lines[2][lines[2].size() - 1] = lines[2].endsWith('0') ? '1' : '0';
    QTest::newRow("a wrong checksum on line 3")
        << (lines.join("\r\n") + "\r\n") << QStringList() << FileCheckFailed
        << QStringList{"Line 3: checksum does not add up. Cannot use. Choose again."};
    QTest::newRow("no such file") << QByteArray("missing") << QStringList() << FileCheckFailed
                                  << QStringList{"Error in finding file: " + ImageName};
#ifdef Q_OS_UNIX
    // Refused by its kind: opened, it would wait for a writer for ever.
    QTest::newRow("a FIFO") << QByteArray("fifo") << QStringList() << FileCheckFailed
                            << QStringList{"Cannot use " + ImageName +
                                           ": it is a pipe, a device or a socket, not a file. "
                                           "Choose again."};
#endif
}

void TstCliRestore::checkWithoutAUnit() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QStringList, lines);

    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    if (text == "fifo") {
        QVERIFY(MakeNotAFile("a FIFO", cli.Path(ImageName)));
    } else if (text != "missing") {
        QVERIFY(WriteText(cli.Path(ImageName), text));
    }
    // No COM1 at all: a port opened would fail the run.
    QVERIFY2(
        cli.Run(options + QStringList{"--check", ImageName}, Environment(cli.Path("ttyCHECK"))),
        qPrintable(cli.Error));
    QVERIFY2(cli.Status == status, qPrintable(cli.Transcript()));
    QCOMPARE(cli.Out, lines);
    // Nothing remembered: the check chose no port or rate.
    QVERIFY(!QFile::exists(cli.Path("comms.txt")));
}

QTEST_GUILESS_MAIN(TstCliRestore)
#include "tst_cli_restore.moc"
