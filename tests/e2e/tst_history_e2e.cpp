// The upload history as the terminal front end leaves it: transceiver-upload-cli and
// transceiver-sim as processes, the history read back from the program's folder. A run of each
// kind, one killed during its blocks, sixteen side by side, and --json's events against the row.
#include "app/history/upload_history.h"
#include "e2e/cli_run.h"
#include "support/hex_image.h"
#include "support/sim_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <array>
#include <memory>

using C = HistoryColumn;

namespace {

// Given to the program as a bare name, while everyRunKept expects the row to hold the absolute
// path of the same file in the program's folder.
const QString ImageName = QStringLiteral("UNIT.H86");
// The unit's rate equals the --baud 57600 of the runs that talk to it; change one and the other
// has to follow.
const QStringList QuickUnit{"--baud", "57600", "--reset-seconds", "0.2"};

// Opens the history file afresh at each call, so the polling loop in killedDuringTheBlocks sees
// what the running program has written since the last look. The empty filter leaves no row out,
// which the row counts below depend on.
QList<RunRecord> Rows(const QString& folder) {
    const UploadHistory history(folder + QLatin1Char('/') + HistoryFileName, true);
    return history.Select({});
}

// Lower-case hex, 64 digits, or an empty string when the file cannot be opened or read.
QString Sha256(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file)
               ? QString::fromLatin1(hash.result().toHex())
               : QString();
}

// Text for failure messages, such as "kind=upload, ending=Complete". Null columns are left out, so
// a column missing from the message was never filled in.
QString Show(const RunRecord& row) {
    QStringList fields;
    for (const HistoryColumnInfo& info : HistoryColumns)
        if (!row[info.Column].isNull())
            fields << QStringLiteral("%1=%2").arg(info.Name, row[info.Column].toString());
    return fields.join(QStringLiteral(", "));
}

} // namespace

// Each test, and each data row of everyRunKept, installs a program folder of its own, so the exact
// row counts take in only the runs that test started.
class TstHistoryE2e : public QObject {
    Q_OBJECT

private slots:
    void everyRunKept_data();
    void everyRunKept();
    void killedDuringTheBlocks();
    void sixteenSideBySide();
    void jsonEventsEndWithTheRow();
};

// Qt Test pairs this with everyRunKept by the _data suffix and runs that slot once for each
// newRow. QFETCH finds a column by its name and type, so both must stay the same in the two
// functions.
void TstHistoryE2e::everyRunKept_data() {
    QTest::addColumn<QStringList>("simOptions"); // empty: no unit
    QTest::addColumn<QStringList>("arguments");  // IMAGE and BACKUP stand for the files
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("stretch");

    // The expected stretch is the last one the run entered. A whole upload gets to LeavingFactory,
    // the end of the list in jsonEventsEndWithTheRow.
    QTest::newRow("whole upload") << QuickUnit
                                  << QStringList{"--port", "1", "--baud", "57600", "IMAGE"} << 0
                                  << "upload"
                                  << "Complete"
                                  << "LeavingFactory";
    QTest::newRow("restore") << QuickUnit
                             << QStringList{"--port", "1", "--baud", "57600", "--restore", "BACKUP"}
                             << 0 << "restore"
                             << "Complete"
                             << "BackupRestore";
    // A check reads only the image, so no unit is started and no port is named.
    QTest::newRow("check") << QStringList() << QStringList{"--baud", "19200", "--check", "IMAGE"}
                           << 0 << "check"
                           << "ImageGood"
                           << "FileCheck";
    // The unit is there and its port opens, but it does not answer: the run gets as far as
    // LinkCheck and fails with status 3, and its row is still kept.
    QTest::newRow("failed link check")
        << QStringList{"--silent"} << QStringList{"--port", "1", "--baud", "57600", "IMAGE"} << 3
        << "upload"
        << "TimedOut"
        << "LinkCheck";
    // The run fails before its first stretch, so ending and stretch stay unfilled. The empty
    // strings match null columns, as toString() of a null value is empty; the exit status and the
    // end time are still expected.
    QTest::newRow("port that does not open")
        << QStringList() << QStringList{"--device", "MISSING", "IMAGE"} << 3 << "upload"
        << ""
        << "";
}

void TstHistoryE2e::everyRunKept() {
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, kind);
    QFETCH(QString, ending);
    QFETCH(QString, stretch);

    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({8})));
    // Written for each data row, though only the restore names it.
    QVERIFY(WriteText(cli.Path("Backup.txt"), "FAC=E \r\nUFQ=450.1250\r\nFAC=D \r\n"));
    // The anchors make the pattern match a whole argument, so an option or path that merely
    // contains the word is left alone.
    arguments.replaceInStrings(QRegularExpression("^IMAGE$"), ImageName);
    arguments.replaceInStrings(QRegularExpression("^BACKUP$"), cli.Path("Backup.txt"));
    // A device name of the run's own: a missing device's lock is named after it.
    arguments.replaceInStrings(QRegularExpression("^MISSING$"), cli.Path("ttyHistory"));
    // A unit only where the run is to find one.
    const std::unique_ptr<SimProcess> sim =
        simOptions.isEmpty() ? nullptr : std::make_unique<SimProcess>(simOptions);
    // Both the check and its message allow for a null sim, which is what the data rows without
    // unit options have.
    QVERIFY2(!sim || sim->Start(), qPrintable(sim ? sim->Error() : QString()));
    // The arguments give only a port number; the path of the simulator's port reaches the program
    // through its environment. Without a unit that path is empty.
    QVERIFY2(cli.Run(arguments, Environment(sim ? sim->SlavePath() : QString())),
             qPrintable(cli.Error));
    // Checked apart from Run's own result, because two of the data rows expect the program to end
    // with status 3.
    QVERIFY2(cli.Status == status, qPrintable(cli.Transcript()));

    const QList<RunRecord> rows = Rows(cli.Folder);
    QCOMPARE(rows.size(), 1);
    const RunRecord& row = rows.first();
    QCOMPARE(row[C::Kind].toString(), kind);
    QCOMPARE(row[C::Ending].toString(), ending);
    QCOMPARE(row[C::Stretch].toString(), stretch);
    QCOMPARE(row[C::ExitStatus].toInt(), status);
    QVERIFY2(!row[C::Ended].isNull(), qPrintable(Show(row)));
    // Compared as text, which follows time only while both stamps share one fixed-width format
    // running from the year down. Equal stamps pass, since a run can be very short.
    QVERIFY(row[C::Started].toString() <= row[C::Ended].toString());
    QCOMPARE(row[C::Pid].isNull(), false);
    QVERIFY(!row[C::ProgramVersion].toString().isEmpty());
    // Leaves the whole upload and the check: a restore is given no image, and the two runs with
    // status 3 are not held to this.
    if (kind != "restore" && status != 3 && !row[C::Image].isNull()) {
        QCOMPARE(row[C::Image].toString(), QFileInfo(cli.Path(ImageName)).absoluteFilePath());
        QCOMPARE(row[C::ImageSha256].toString(), Sha256(cli.Path(ImageName)));
    }
    if (QTest::currentDataTag() == QLatin1String("whole upload")) {
        // The unit as the simulated one is made, and what the run did with it.
        QCOMPARE(row[C::UnitSerial].toString(), QStringLiteral("SN123457"));
        QVERIFY(!row[C::UnitCid].toString().isEmpty());
        QCOMPARE(row[C::VersionBefore].toString(), QStringLiteral("2.05"));
        QCOMPARE(row[C::VersionAfter].toString(), QStringLiteral("2.07"));
        QCOMPARE(row[C::Baud].toInt(), 57600);
        QCOMPARE(row[C::DownloadMode].toString(), QStringLiteral("tick"));
        // At least the image's count rather than exactly it, which leaves room for blocks sent
        // more than once.
        QVERIFY(row[C::BlocksSent].toInt() >= row[C::BlockCount].toInt());
        QVERIFY(QFileInfo(row[C::BackupFile].toString()).isFile());
        QCOMPARE(QFileInfo(row[C::BackupFile].toString()).absolutePath(), cli.Folder);
    }
    if (sim)
        QVERIFY2(sim->Stop(), qPrintable(sim->Diagnostics()));
}

// Cut off with no chance to write anything more: the row says how far the run got, and where
// the unit's settings are.
void TstHistoryE2e::killedDuringTheBlocks() {
    SimProcess sim({"--baud", "9600"});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    // Long enough at 9600 baud to be caught in its blocks.
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({400})));
    // A QProcess of the test's own, since the run has to be watched and killed midway; cli
    // supplies only the folder and the program.
    QProcess process;
    process.setProgram(cli.Program);
    process.setArguments({"--port", "1", "--baud", "9600", ImageName});
    process.setWorkingDirectory(cli.Folder);
    process.setProcessEnvironment(Environment(sim.SlavePath()));
    process.start();
    QVERIFY(process.waitForStarted());

    QElapsedTimer waited;
    waited.start();
    bool inBlocks = false;
    // Ends when the row reaches Download, when the program exits early, or after 120 seconds; the
    // check after the loop tells the first from the other two.
    while (!inBlocks && process.state() == QProcess::Running && waited.elapsed() < 120000) {
        // Runs the event loop while waiting, which is what lets process.state() notice that the
        // program has exited.
        QTest::qWait(50);
        const QList<RunRecord> rows = Rows(cli.Folder);
        // There may be no row yet in the first rounds, so first() is reached only after the empty
        // test.
        inBlocks = !rows.isEmpty() && rows.first()[C::Stretch].toString() == "Download";
    }
    QVERIFY2(inBlocks, qPrintable(QString::fromLocal8Bit(process.readAllStandardOutput())));
    process.kill(); // SIGKILL
    // The process has to be gone before the file is read again, so that the row below is its last
    // state.
    QVERIFY(process.waitForFinished());

    const QList<RunRecord> rows = Rows(cli.Folder);
    QCOMPARE(rows.size(), 1);
    const RunRecord& row = rows.first();
    QCOMPARE(row[C::Stage].toString(), QStringLiteral("sending the blocks"));
    QVERIFY2(row[C::Ended].isNull() && row[C::Ending].isNull(), qPrintable(Show(row)));
    // Tested for null rather than compared with a number: toInt() of a null value is 0, which
    // would pass for a successful run.
    QVERIFY(row[C::ExitStatus].isNull());
    const QString backup = row[C::BackupFile].toString();
    QVERIFY2(QFileInfo(backup).isFile(), qPrintable(Show(row)));
    // ConfigBackup comes before Download in an upload, so the settings must already be on disk
    // when the blocks are cut off.
    QVERIFY(QFile(backup).size() > 0);
    QCOMPARE(row[C::UnitSerial].toString(), QStringLiteral("SN123457"));
    QVERIFY(sim.Stop());
}

// From one program folder, each with its own unit: every run's row is there, whole.
void TstHistoryE2e::sixteenSideBySide() {
    constexpr int Units = 16;
    CliRun folder;
    QVERIFY2(folder.Install(), qPrintable(folder.Error));
    QVERIFY(HexImage::WriteFile(folder.Path(ImageName), HexImage::SeededLayout({8}, 3)));
    std::array<std::unique_ptr<SimProcess>, Units> units;
    for (int i = 0; i < Units; ++i) {
        // The number is padded to three digits: unit 7 gets SN2007 and unit 15 gets SN2015.
        units[i] = std::make_unique<SimProcess>(
            QuickUnit + QStringList{"--factory", QString("EIDS=SN2%1").arg(i, 3, 10, QChar('0'))});
        QVERIFY2(units[i]->Start(), qPrintable(units[i]->Error()));
    }
    // Declared after units and so destroyed before them: when a check returns early, the runs go
    // before the units they talk to.
    std::array<CliRun, Units> runs;
    // Start does not wait for the end of a run, so all sixteen are started before the first Finish
    // below; joining the two loops would make them run one after another.
    for (int i = 0; i < Units; ++i) {
        runs[i].Share(folder);
        runs[i].Start({"--device", units[i]->SlavePath(), "--baud", "57600", ImageName},
                      Environment(QString()));
    }
    for (int i = 0; i < Units; ++i) {
        QVERIFY2(runs[i].Finish(), qPrintable(runs[i].Error));
        QVERIFY2(runs[i].Status == 0, qPrintable(runs[i].Transcript()));
        // No run was told its history could not be written.
        QVERIFY2(!runs[i].Err.contains("history"), qPrintable(runs[i].Err));
    }
    const QList<RunRecord> rows = Rows(folder.Folder);
    QCOMPARE(rows.size(), Units);
    QStringList serials;
    for (const RunRecord& row : rows) {
        QCOMPARE(row[C::Ending].toString(), QStringLiteral("Complete"));
        QCOMPARE(row[C::ExitStatus].toInt(), 0);
        serials << row[C::UnitSerial].toString();
    }
    // The rows come in whatever order the runs wrote them. The fixed width makes text order match
    // number order, SN2009 before SN2010, so a missing or doubled serial shows as a mismatch in
    // the loop below.
    serials.sort();
    for (int i = 0; i < Units; ++i)
        QCOMPARE(serials[i], QString("SN2%1").arg(i, 3, 10, QChar('0')));
    for (auto& unit : units)
        QVERIFY(unit->Stop());
}

void TstHistoryE2e::jsonEventsEndWithTheRow() {
    SimProcess sim(QuickUnit);
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({24})));
    QVERIFY2(cli.Run({"--port", "1", "--baud", "57600", "--json", ImageName},
                     Environment(sim.SlavePath())),
             qPrintable(cli.Error));
    QVERIFY2(cli.Status == 0, qPrintable(cli.Transcript()));

    QList<QJsonObject> events;
    for (const QString& line : cli.Out) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        // Each line of output must be one whole JSON object; a blank line, a plain message or an
        // array fails here.
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
        events << document.object();
        QVERIFY2(!events.last().value("time").toString().isEmpty(), qPrintable(line));
    }
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first().value("event").toString(), QStringLiteral("run"));
    QCOMPARE(events.last().value("event").toString(), QStringLiteral("end"));

    // The stages in the order of an upload, each once.
    QStringList stretches;
    for (const QJsonObject& event : events)
        if (event.value("event") == "stage")
            stretches << event.value("stretch").toString();
    const QStringList upload{"LinkCheck",      "LinkReport",    "FileCheck",     "ConfigBackup",
                             "FactoryEntry",   "DownloadStart", "Download",      "UploadDone",
                             "ResetAnnounce",  "ResetWait",     "Recovery",      "FinalRate",
                             "FactoryRestore", "ConfigRestore", "LeavingFactory"};
    // Comparing the whole list catches a stage that is missing, repeated or out of place.
    QCOMPARE(stretches, upload);

    // Progress counts the blocks up, within the image's count; the texts name their line.
    int lastBlock = -1;
    int progress = 0;
    for (const QJsonObject& event : events) {
        if (event.value("event") == "progress") {
            ++progress;
            const int block = event.value("block").toInt();
            // Strictly greater: reporting the same block twice fails.
            QVERIFY(block > lastBlock);
            // One past the count is allowed: with 10 blocks, 11 passes and 12 fails.
            QVERIFY(block <= event.value("blocks").toInt() + 1);
            QCOMPARE(event.value("line").toString(), QStringLiteral("Label2"));
            lastBlock = block;
        }
        if (event.value("event") == "text")
            QVERIFY2(!event.value("line").toString().isEmpty(),
                     qPrintable(event.value("text").toString()));
    }
    // With a single progress event the rising order above would never have compared two blocks.
    QVERIFY(progress > 1);
    const auto completion = std::find_if(events.begin(), events.end(), [](const QJsonObject& e) {
        return e.value("event") == "text" &&
               e.value("text") == "Program complete, click on <Close> button";
    });
    // Must come before the iterator is used below; a failed check returns from the test.
    QVERIFY(completion != events.end());
    QCOMPARE(completion->value("line").toString(), QStringLiteral("Label10"));

    // The final row is the history's, as --history gives it.
    const QJsonObject end = events.last();
    QCOMPARE(end.value("exit_status").toInt(), 0);
    CliRun listing;
    // Works on the same folder, and so reads the history that the upload has just written.
    listing.Share(cli);
    QVERIFY(listing.Run({"--history", "--format", "jsonl"}, Environment(QString())));
    // Exactly one line: the upload's row, and none for the listing itself.
    QVERIFY2(listing.Status == 0 && listing.Out.size() == 1, qPrintable(listing.Transcript()));
    const QJsonObject kept = QJsonDocument::fromJson(listing.Out.first().toUtf8()).object();
    // Compares every field and its JSON type, whatever the order of the keys, so the end event and
    // --history have to render a row alike.
    QCOMPARE(end.value("history").toObject(), kept);
    QCOMPARE(kept.value("ending").toString(), QStringLiteral("Complete"));
    QVERIFY(sim.Stop());
}

// Gives the test an event loop, which QProcess and qWait need, without requiring a display.
QTEST_GUILESS_MAIN(TstHistoryE2e)
#include "tst_history_e2e.moc"
