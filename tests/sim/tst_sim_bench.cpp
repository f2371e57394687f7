// When the bench takes a unit off and puts the next on, driven with made-up time: a run is over
// only when the PC has talked to the unit and then kept its port closed; each serial comes on
// in turn, and the units of the bench differ from one another.
#include "unit_bench.h"
#include "unit_values.h"

#include <QtTest>

using namespace std::chrono_literals;

using Bench = sim::UnitBench;
using Step = sim::UnitBench::Step;

namespace {

struct Look {
    int atMs;
    bool portOpen;
    int replies;
};

} // namespace

Q_DECLARE_METATYPE(QList<Look>)

class TestSimBench : public QObject {
    Q_OBJECT

private slots:
    void whenTheUnitIsTakenOff_data();
    void whenTheUnitIsTakenOff();
    void unitsComeOnInTurn();
    void unitsOfTheBenchDiffer();
};

void TestSimBench::whenTheUnitIsTakenOff_data() {
    QTest::addColumn<QList<Look>>("looks");
    QTest::addColumn<int>("takenOffAtMs"); // -1: never

    // The let-go time is 300 ms.
    QTest::newRow("never opened") << QList<Look>{{0, false, 0}, {5000, false, 0}} << -1;
    QTest::newRow("opened, never answered")
        << QList<Look>{{0, true, 0}, {100, false, 0}, {5000, false, 0}} << -1;
    QTest::newRow("answered, still open") << QList<Look>{{0, true, 3}, {5000, true, 9}} << -1;
    // A change of rate closes the port and opens it again at once.
    QTest::newRow("closed and opened again at once")
        << QList<Look>{{0, true, 3}, {100, false, 3}, {150, true, 3}, {1000, true, 4}} << -1;
    QTest::newRow("answered, then let go")
        << QList<Look>{{0, true, 3}, {100, false, 3}, {300, false, 3}, {400, false, 3}} << 400;
    QTest::newRow("let go after a reopen")
        << QList<Look>{{0, true, 3},    {100, false, 3}, {150, true, 3},
                       {200, false, 3}, {450, false, 3}, {500, false, 3}}
        << 500;
}

void TestSimBench::whenTheUnitIsTakenOff() {
    QFETCH(QList<Look>, looks);
    QFETCH(int, takenOffAtMs);

    Bench bench({{"SN2"}, 300ms, false, 1.0});
    const auto start = Bench::Clock::now();
    int takenOff = -1;
    for (const Look& look : looks) {
        if (bench.due(start + std::chrono::milliseconds(look.atMs), look.portOpen, look.replies) ==
            Step::TakeOff) {
            takenOff = look.atMs;
            break;
        }
    }
    QCOMPARE(takenOff, takenOffAtMs);
}

void TestSimBench::unitsComeOnInTurn() {
    Bench bench({{"SN2", "SN3"}, 300ms, false, 2.0});
    auto now = Bench::Clock::now();
    QStringList cameOn;
    for (int unit = 0; unit < 4; ++unit) {
        bench.due(now, false, 1);
        now += 300ms;
        if (bench.due(now, false, 1) != Step::TakeOff)
            break;
        bench.tookOff(now);
        QVERIFY(!bench.unitOn());
        QVERIFY(bench.nextDeadline().has_value());
        QCOMPARE(bench.due(now + 1900ms, false, 1), Step::Nothing);
        now += 2s;
        QCOMPARE(bench.due(now, false, 1), Step::PutOn);
        cameOn << QString::fromStdString(bench.nextSerial());
        bench.putOn();
        QVERIFY(bench.unitOn());
    }
    // The last unit stays on.
    QCOMPARE(cameOn, QStringList({"SN2", "SN3"}));
    QVERIFY(!bench.nextDeadline().has_value());
}

void TestSimBench::unitsOfTheBenchDiffer() {
    sim::UnitOptions first;
    first.baud = 19200;
    const auto second = sim::powerUpValues(sim::benchUnitOptions(first, "SN2", 2));
    const auto third = sim::powerUpValues(sim::benchUnitOptions(first, "SN3", 3));
    QCOMPARE(second.factory.at("EIDS"), std::string("SN2"));
    QCOMPARE(third.factory.at("EIDS"), std::string("SN3"));
    QCOMPARE(second.config.at("CID").size(), sim::kCidLength);
    QVERIFY(second.config.at("CID") != third.config.at("CID"));
    QVERIFY(second.config.at("USA") != third.config.at("USA"));
    QCOMPARE(sim::benchUnitOptions(first, "SN2", 2).baud, 19200); // of the same make
}

QTEST_APPLESS_MAIN(TestSimBench)
#include "tst_sim_bench.moc"
