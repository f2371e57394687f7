// --repeat at a production bench: transceiver-upload-cli uploads one unit after another on one
// line while transceiver-sim stands for the bench, taking each unit off once its run is over
// and putting the next one on. Judged by the counters, the exit status, the backups and what
// every unit of the bench holds afterwards.
#include "app/history/upload_history.h"
#include "e2e/cli_run.h"
#include "support/hex_image.h"
#include "support/sim_process.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <csignal>

namespace {

// One status stands for the whole --repeat run, not for its last unit alone: three units that are
// each complete but not restored end it with 6.
constexpr int Complete = 0;
constexpr int NotRestored = 6;
constexpr int Interrupted = 10;

const QString ImageName = QStringLiteral("UNIT.H86");

// The pattern is anchored at the start of the line, so the closing "Stopped. Units: ..." line of
// an interrupted run is not among these.
QStringList CounterLines(const QStringList& out) {
    return out.filter(QRegularExpression(QStringLiteral("^Units: ")));
}

QStringList Backups(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("Backup-*.txt")}, QDir::Files, QDir::Name);
}

} // namespace

// Each test installs the program in a folder of its own, starts the simulator on a link in that
// folder, writes a seeded image there and then runs the upload. What the terminal showed is judged
// first; the bench is read from the simulator's state after sim.Stop(). The rows of a _data slot
// change the bench or the options, while the steps stay the same.
class TstCliRepeat : public QObject {
    Q_OBJECT

private slots:
    void unitsInARow_data();
    void unitsInARow();
    void aUnitAlreadyDone_data();
    void aUnitAlreadyDone();
    void ctrlCEndsAfterTheUnitInHand_data();
    void ctrlCEndsAfterTheUnitInHand();
};

void TstCliRepeat::unitsInARow_data() {
    QTest::addColumn<QStringList>("benchOptions");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("counters"); // the line after each unit, without the mean

    // The simulator starts with its own unit, SN123457, so two further units make the three that
    // --count 3 asks for.
    const QStringList next{"--next-unit", "SN2", "--next-unit", "SN3"};
    const QStringList passed{"Units: 1 (passed 1, not restored 0, failed 0)",
                             "Units: 2 (passed 2, not restored 0, failed 0)",
                             "Units: 3 (passed 3, not restored 0, failed 0)"};
    // The device vanishes between units, as an adapter on the unit's cable does.
    QTest::newRow("adapter on the unit's cable")
        << next + QStringList{"--replug-seconds", "1"} << Complete << passed;
    // The device stays; only the link check tells that a unit has gone and another is on.
    QTest::newRow("adapter on the bench")
        << next + QStringList{"--swap-in-place", "--replug-seconds", "3"} << Complete << passed;
    // Every unit of this make leaves one query unanswered: each is complete but not restored.
    QTest::newRow("none restored")
        << next + QStringList{"--replug-seconds", "1", "--ignore", "UFQ"} << NotRestored
        << QStringList{"Units: 1 (passed 0, not restored 1, failed 0)",
                       "Units: 2 (passed 0, not restored 2, failed 0)",
                       "Units: 3 (passed 0, not restored 3, failed 0)"};
}

void TstCliRepeat::unitsInARow() {
    QFETCH(QStringList, benchOptions);
    QFETCH(int, status);
    QFETCH(QStringList, counters);

    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    // The same path goes to the simulator as --link and to the program through Environment(line),
    // which is how --port 1 reaches the bench.
    const QString line = cli.Path(QStringLiteral("unit-line"));
    SimProcess sim(benchOptions +
                   QStringList{"--link", line, "--baud", "57600", "--reset-seconds", "0.5"});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    // Sixteen records fill two blocks of eight, which keeps three uploads in a row short.
    const HexImage::Layout image = HexImage::SeededLayout({16}, 5);
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), image));

    QVERIFY2(cli.Run({"--port", "1", "--baud", "57600", "--repeat", "--count", "3", ImageName},
                     Environment(line), 600000),
             qPrintable(cli.Error));
    QVERIFY2(cli.Status == status, qPrintable(cli.Transcript()));

    // The average time differs from run to run, so it is cut off before the comparison. The
    // pattern is tied to the end of the line: "Units: 2 (passed 2, not restored 0, failed 0), 0:07
    // a unit on average" keeps everything before ", 0:07", and a line without an average stays as
    // it is.
    QStringList shown = CounterLines(cli.Out);
    shown.replaceInStrings(QRegularExpression(QStringLiteral(", \\d+:\\d\\d a unit on average$")),
                           QString());
    QCOMPARE(shown, counters);
    // Version 2.05 is what a unit holds before its upload. A unit met a second time would report
    // 2.07, so these lines also show that each number stands for a fresh unit.
    for (int unit = 1; unit <= 3; ++unit)
        QVERIFY2(cli.Out.contains(QStringLiteral("Unit %1: KOVI/MERO on address: 0001, software "
                                                 "version 2.05")
                                      .arg(unit)),
                 qPrintable(cli.Transcript()));
    // All three units answer at address 0001, so the address alone cannot keep their backups
    // apart; a backup that overwrote another would leave fewer than three files.
    QCOMPARE(Backups(cli.Folder).size(), 3);
    // A run of the history per unit, newest first, and none for the tries of the line between.
    const QList<RunRecord> rows = UploadHistory(cli.Path(HistoryFileName), true).Select({});
    QCOMPARE(rows.size(), 3);
    // The reverse of the order on the bench, because the newest row comes first.
    const QStringList units{"SN3", "SN2", "SN123457"};
    for (int unit = 0; unit < 3; ++unit) {
        QCOMPARE(rows.at(unit)[HistoryColumn::UnitSerial].toString(), units.at(unit));
        // The run's status can be compared with each row only because all units of a test row end
        // alike.
        QCOMPARE(rows.at(unit)[HistoryColumn::ExitStatus].toInt(), status);
    }

    // Every unit of the bench was uploaded once and has its own settings back.
    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    const QJsonArray bench = sim.State().value("bench").toArray();
    QCOMPARE(bench.size(), 3);
    const QStringList serials{"SN123457", "SN2", "SN3"};
    // Each unit has a different USA value, so settings restored from another unit's backup would
    // show here even though every upload went to address 0001.
    const QStringList ownAddresses{"0042", "0222", "0333"};
    for (int unit = 0; unit < 3; ++unit) {
        const QJsonObject held = bench.at(unit).toObject();
        QCOMPARE(held.value("serial").toString(), serials.at(unit));
        QCOMPARE(held.value("version").toString(), QString("2.07"));
        // One reset means one upload: a second pass over the same unit would make it 2.
        QCOMPARE(held.value("resets").toInt(), 1);
        QCOMPARE(held.value("factory_mode").toBool(), false);
        QCOMPARE(held.value("config").toObject().value("USA").toString(), ownAddresses.at(unit));
    }
}

void TstCliRepeat::aUnitAlreadyDone_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("counters");
    QTest::addColumn<QList<int>>("resets"); // of SN123457, SN2, SN3 (-1: never uploaded)

    // The first unit comes back after the second, as a unit put back on the bench by mistake.
    QTest::newRow("left as it is")
        << QStringList{}
        << QStringList{"Units: 1 (passed 1, not restored 0, failed 0)",
                       "Units: 2 (passed 2, not restored 0, failed 0)",
                       "Units: 2 (passed 2, not restored 0, failed 0), already done 1",
                       "Units: 3 (passed 3, not restored 0, failed 0), already done 1"}
        << QList<int>{1, 1, 1};
    // With --again the returning SN123457 is the third upload, so --count 3 is reached before SN3
    // has its turn: two resets, one, and none. Without it the returning unit does not count
    // towards the three, and SN3 is still uploaded.
    QTest::newRow("uploaded again") << QStringList{"--again"}
                                    << QStringList{"Units: 1 (passed 1, not restored 0, failed 0)",
                                                   "Units: 2 (passed 2, not restored 0, failed 0)",
                                                   "Units: 3 (passed 3, not restored 0, failed 0)"}
                                    << QList<int>{2, 1, -1};
}

void TstCliRepeat::aUnitAlreadyDone() {
    QFETCH(QStringList, extra);
    QFETCH(QStringList, counters);
    QFETCH(QList<int>, resets);

    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    const QString line = cli.Path(QStringLiteral("unit-line"));
    // Four turns on the bench for three units: SN123457, SN2, SN123457 again, then SN3.
    SimProcess sim({"--link", line, "--baud", "57600", "--reset-seconds", "0.5", "--replug-seconds",
                    "1", "--next-unit", "SN2", "--next-unit", "SN123457", "--next-unit", "SN3"});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({16}, 7)));

    QVERIFY2(cli.Run(QStringList{"--port", "1", "--baud", "57600", "--repeat", "--count", "3"} +
                         extra + QStringList{ImageName},
                     Environment(line), 600000),
             qPrintable(cli.Error));
    QVERIFY2(cli.Status == Complete, qPrintable(cli.Transcript()));
    QStringList shown = CounterLines(cli.Out);
    shown.replaceInStrings(QRegularExpression(QStringLiteral(", \\d+:\\d\\d a unit on average$")),
                           QString());
    QCOMPARE(shown, counters);
    // The number in this line counts turns on the bench, not uploads: the returning unit is Unit 3
    // while the counters still say "Units: 2".
    QCOMPARE(cli.Out
                 .filter(QRegularExpression("^Unit 3 already done: it holds UNIT.H86 since "
                                            "\\d{4}-.* \\(history row \\d+\\)"))
                 .size(),
             extra.isEmpty() ? 1 : 0);

    // One row a unit uploaded, each naming its unit; the tries of the port between units are
    // none.
    CliRun history;
    // Takes the place of Install(): the second run works on what the first one left, so that it
    // lists that run's history.
    history.Share(cli);
    QVERIFY2(history.Run({"--history", "--format", "jsonl"}, Environment(line)),
             qPrintable(history.Error));
    QStringList rows;
    // Each output line is a JSON object of its own. A line that does not parse gives an empty
    // serial number, which then fails the comparison below.
    for (const QString& text : history.Out)
        rows << QJsonDocument::fromJson(text.toUtf8()).object().value("unit_serial").toString();
    // Sorted, so only which units have rows matters here, not their order. Duplicates stay, as the
    // --again row needs SN123457 twice.
    rows.sort();
    QCOMPARE(rows, extra.isEmpty() ? QStringList({"SN123457", "SN2", "SN3"})
                                   : QStringList({"SN123457", "SN123457", "SN2"}));

    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    const QJsonArray bench = sim.State().value("bench").toArray();
    const QStringList serials{"SN123457", "SN2", "SN3"};
    for (int unit = 0; unit < 3; ++unit) {
        // Units are looked up by serial number, since one of them has two turns on the bench. A
        // unit that is not listed stays at -1, and one that is listed but was not uploaded gives
        // 0; both pass as never uploaded.
        int found = -1;
        for (const QJsonValue& held : bench)
            if (held.toObject().value("serial").toString() == serials.at(unit))
                found = held.toObject().value("resets").toInt();
        if (resets.at(unit) < 0)
            QVERIFY2(found <= 0, qPrintable(serials.at(unit))); // never uploaded
        else
            QCOMPARE(found, resets.at(unit));
    }
}

void TstCliRepeat::ctrlCEndsAfterTheUnitInHand_data() {
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("counters");
    QTest::newRow("once") << 1 << Complete
                          << "Stopped. Units: 1 (passed 1, not restored 0, failed 0)";
    // The second interrupts the unit in hand, as SIGTERM would.
    QTest::newRow("twice") << 2 << Interrupted
                           << "Stopped. Units: 1 (passed 0, not restored 0, failed 1)";
}

void TstCliRepeat::ctrlCEndsAfterTheUnitInHand() {
    QFETCH(int, presses);
    QFETCH(int, status);
    QFETCH(QString, counters);
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    const QString line = cli.Path(QStringLiteral("unit-line"));
    SimProcess sim({"--link", line, "--baud", "57600", "--reset-seconds", "0.5", "--next-unit",
                    "SN2", "--replug-seconds", "1"});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({16}, 6)));

    // Started without waiting for its end, so that signals can be sent while it works. There is no
    // --count, so the run has no number of units to stop at.
    cli.Start({"--port", "1", "--baud", "57600", "--repeat", ImageName}, Environment(line));
    // The signal must fall within an upload; sent earlier, there would be no unit in hand to
    // finish.
    QVERIFY2(cli.WaitForOutput(QStringLiteral("Sending block 1 of")),
             qPrintable(QStringLiteral("the first unit's download did not begin")));
    QCOMPARE(::kill(pid_t(cli.ProcessId()), SIGINT), 0);
    if (presses > 1) {
        // A second SIGINT sent while the first is still pending would merge with it and count as
        // one press, so the program's answer to the first is awaited.
        QVERIFY2(cli.WaitForOutput(QStringLiteral("Stopping once the unit in hand is done")),
                 "the first Ctrl-C was not taken");
        QCOMPARE(::kill(pid_t(cli.ProcessId()), SIGINT), 0);
    }
    QVERIFY2(cli.Finish(300000), qPrintable(cli.Error));

    QVERIFY2(cli.Status == status, qPrintable(cli.Transcript()));
    // One press lets the upload reach its final report; two presses must end it before that.
    QCOMPARE(cli.Out.contains("Program complete, click on <Close> button"), presses == 1);
    // Only the start is compared, which leaves room for text after the counters.
    QVERIFY2(cli.Out.last().startsWith(counters), qPrintable(cli.Transcript()));
    QVERIFY(!cli.Out.contains("Waiting for the next unit..."));
    // The next unit was put on and never touched.
    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    const QJsonArray bench = sim.State().value("bench").toArray();
    // After two presses the version is left unchecked, as it depends on how far the upload had
    // come.
    if (presses == 1)
        QCOMPARE(bench.at(0).toObject().value("version").toString(), QString("2.07"));
    // The list may hold the first unit alone if the simulator stopped before the change of units;
    // there is then no second unit to check.
    if (bench.size() > 1) {
        QCOMPARE(bench.at(1).toObject().value("version").toString(), QString("2.05"));
        QCOMPARE(bench.at(1).toObject().value("resets").toInt(), 0);
    }
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstCliRepeat)
#include "tst_cli_repeat.moc"
