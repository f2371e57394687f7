// What a tile makes of its terminal front end's events: the unit in hand, its stage and
// progress, how each unit ended and the tile's counts. The lines are those of --json --repeat.
#include "station/unit_run.h"

#include <QtTest>

// The one test is data-driven: every row hands its lines straight to TakeLine and compares the
// state left after the last of them, so states passed through on the way are not compared.
class TstStationEvents : public QObject {
    Q_OBJECT

private slots:
    void unitsOfOneTile_data();
    void unitsOfOneTile();
};

void TstStationEvents::unitsOfOneTile_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("block");
    QTest::addColumn<double>("secondsLeft");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("resultText");
    QTest::addColumn<QList<int>>("counts"); // passed, not restored, failed

    // The raw literals join into one line. "text" carries the prefix "Unit 1: " and "unit_line"
    // does not; the rows expect the identity without the prefix, so it has to come from
    // "unit_line".
    const QString unit =
        R"({"event":"unit","number":1,"text":"Unit 1: KOVI/MERO on address: 0001, software version )"
        R"(2.05","unit_line":"KOVI/MERO on address: 0001, software version 2.05"})";
    const QString stage = R"({"event":"stage","stretch":"Download","stage":"sending the blocks"})";
    // The numbers agree with each other: 20 - 7 = 13 blocks left at 4.0 a second make 3.25
    // seconds.
    const QString progress =
        R"({"event":"progress","block":7,"blocks":20,"blocks_per_second":4.0,"seconds_left":3.25})";
    // The blanks that pad "unit_cid" are part of the case: the expected identity is the serial,
    // two spaces and the cid with its trailing blanks gone.
    const QString complete = R"({"event":"end","exit_status":0,"history":{"unit_serial":"SN2",)"
                             R"("unit_cid":"BENCH UNIT SN2          "}})";
    const QString notRestored =
        R"({"event":"end","exit_status":6,"history":{"not_restored":"UFQ, DFQ"}})";
    // Without a "history" the unit keeps the identity its "unit" event gave; "exit_meaning" is
    // expected after "Failed: ".
    const QString failed =
        R"({"event":"end","exit_status":5,"exit_meaning":"upload failed: a time-out report"})";
    const QString waiting = R"({"event":"waiting","units":1})";

    QTest::newRow("a unit in its blocks")
        << QStringList{unit, stage, progress} << "KOVI/MERO on address: 0001, software version 2.05"
        << "sending the blocks" << 7 << 3.25 << int(UnitResult::None) << "" << QList<int>{0, 0, 0};
    // A null "seconds_left" must read as -1.0, the same value as before any progress, and not as
    // 0, which would mean done.
    QTest::newRow("rate not measured yet")
        << QStringList{unit, R"({"event":"progress","block":0,"blocks":20,"seconds_left":null})"}
        << "KOVI/MERO on address: 0001, software version 2.05"
        << "" << 0 << -1.0 << int(UnitResult::None) << "" << QList<int>{0, 0, 0};
    // The end event empties the stage and drops the time left to -1.0, but the block stays at 7,
    // where the last progress put it.
    QTest::newRow("complete, named by its identity")
        << QStringList{unit, stage, progress, complete} << "SN2  BENCH UNIT SN2"
        << "" << 7 << -1.0 << int(UnitResult::Complete) << "Complete" << QList<int>{1, 0, 0};
    // Waiting changes the stage alone: identity and result of the finished unit stay readable
    // until the next unit comes. A unit not restored counts in the second number only, not as
    // passed too.
    QTest::newRow("not restored, then waiting")
        << QStringList{unit, notRestored, waiting}
        << "KOVI/MERO on address: 0001, software version 2.05"
        << "waiting for the next unit" << 0 << -1.0 << int(UnitResult::NotRestored)
        << "Complete, but not restored: UFQ, DFQ" << QList<int>{0, 1, 0};
    // The next unit clears the last one's result; the counts stay.
    QTest::newRow("three units") << QStringList{unit,    complete, waiting,     unit,    failed,
                                                waiting, unit,     notRestored, waiting, unit}
                                 << "KOVI/MERO on address: 0001, software version 2.05"
                                 << "waiting for the next unit" << 0 << -1.0
                                 << int(UnitResult::None) << "" << QList<int>{1, 1, 1};
    QTest::newRow("failed") << QStringList{unit, failed}
                            << "KOVI/MERO on address: 0001, software version 2.05"
                            << "" << 0 << -1.0 << int(UnitResult::Failed)
                            << "Failed: upload failed: a time-out report" << QList<int>{0, 0, 1};
    // A line that is not an event (a remark of the platform) goes to the log and changes nothing.
    QTest::newRow("not an event") << QStringList{"QStandardPaths: XDG_RUNTIME_DIR not set",
                                                 "{\"event\":"}
                                  << ""
                                  << "" << 0 << -1.0 << int(UnitResult::None) << ""
                                  << QList<int>{0, 0, 0};
}

void TstStationEvents::unitsOfOneTile() {
    QFETCH(QStringList, lines);
    QFETCH(QString, identity);
    QFETCH(QString, stage);
    QFETCH(int, block);
    QFETCH(double, secondsLeft);
    QFETCH(int, result);
    QFETCH(QString, resultText);
    QFETCH(QList<int>, counts);

    // Each row gets a run of its own, so the counts start from zero and only the row's own end
    // events add to them.
    UnitRun run(QStringLiteral("/dev/ttyUSB0"));
    for (const QString& line : lines)
        run.TakeLine(line.toUtf8() + '\n');
    QCOMPARE(run.Identity(), identity);
    QCOMPARE(run.Stage(), stage);
    QCOMPARE(run.Block(), block);
    // QCOMPARE compares doubles with a relative tolerance, which works here because no row expects
    // 0.
    QCOMPARE(run.SecondsLeft(), secondsLeft);
    QCOMPARE(int(run.Result()), result);
    QCOMPARE(run.ResultText(), resultText);
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE((QList<int>{run.Passed(), run.NotRestored(), run.Failed()}), counts);
}

// A main without a GUI application is enough, as no widget is made. The moc include below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstStationEvents)
#include "tst_station_events.moc"
