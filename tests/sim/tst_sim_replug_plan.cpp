// When the simulated unit's line is pulled and plugged in again, driven with made-up time:
// which reply pulls it, that each option pulls once, and the moments the line goes and
// comes back.
#include "replug_plan.h"

#include <QtTest>

using namespace std::chrono_literals;

using Plan = sim::ReplugPlan;
using Step = sim::ReplugPlan::Step;

namespace {

// Runs the plan on to where the line is back; false when it never gets there.
bool plugBackIn(Plan& plan, Plan::Clock::time_point& now) {
    for (int guard = 0; guard < 10 && !plan.hearing(); ++guard) {
        const auto next = plan.nextDeadline();
        if (!next) {
            return false;
        }
        now = *next;
        if (plan.due(now) == Step::PlugIn) {
            plan.pluggedIn();
        }
    }
    return plan.hearing();
}

} // namespace

class TestSimReplugPlan : public QObject {
    Q_OBJECT

private slots:
    void whichRepliesPullTheLine_data();
    void whichRepliesPullTheLine();
    void lineGoesAMomentAfterTheReplyAndComesBackLater();
};

void TestSimReplugPlan::whichRepliesPullTheLine_data() {
    QTest::addColumn<int>("afterReply");
    QTest::addColumn<int>("afterBlock");
    // For each reply in turn, the block count it asks the next block with (0: another reply).
    QTest::addColumn<QList<int>>("confirms");
    // Replies that leave while the line is still out after the pull before them.
    QTest::addColumn<QList<int>>("whileOut");
    QTest::addColumn<QList<int>>("pulls");

    const QList<int> download{0, 0, 1, 2, 3, 4}; // FAC=E, SEND BLOCK, then SEND for each block
    QTest::newRow("never") << 0 << 0 << download << QList<int>{} << QList<int>{};
    QTest::newRow("the Kth reply, once") << 3 << 0 << download << QList<int>{} << QList<int>{3};
    QTest::newRow("the request after the Nth block")
        << 0 << 2 << download << QList<int>{} << QList<int>{4};
    QTest::newRow("both, one after the other")
        << 2 << 3 << download << QList<int>{} << QList<int>{2, 5};
    QTest::newRow("both on one reply") << 4 << 2 << download << QList<int>{} << QList<int>{4};
    QTest::newRow("one due while the line is out is spent")
        << 3 << 2 << download << QList<int>{4} << QList<int>{3};
}

void TestSimReplugPlan::whichRepliesPullTheLine() {
    QFETCH(int, afterReply);
    QFETCH(int, afterBlock);
    QFETCH(QList<int>, confirms);
    QFETCH(QList<int>, whileOut);
    sim::ReplugOptions options;
    options.afterReply = afterReply;
    options.afterBlock = afterBlock;
    options.seconds = 1;
    Plan plan(options);
    auto now = Plan::Clock::time_point{} + 1h;
    QList<int> pulls;
    for (int reply = 1; reply <= confirms.size(); ++reply) {
        if (!whileOut.contains(reply)) {
            QVERIFY(plugBackIn(plan, now));
        }
        if (plan.replied(reply, confirms[reply - 1], now)) {
            pulls << reply;
        }
    }
    QVERIFY(plugBackIn(plan, now));
    QTEST(pulls, "pulls");
    QCOMPARE(plan.replugs(), int(pulls.size()));
}

void TestSimReplugPlan::lineGoesAMomentAfterTheReplyAndComesBackLater() {
    sim::ReplugOptions options;
    options.afterReply = 2;
    options.seconds = 1.5;
    Plan plan(options);
    const auto start = Plan::Clock::time_point{} + 1h;
    QVERIFY(!plan.replied(1, 0, start));
    QVERIFY(plan.hearing());
    QCOMPARE(plan.nextDeadline(), std::nullopt);

    // From the end of the reply the PC is not heard; the port fails a moment later, once the
    // PC has had the time to take the reply.
    QVERIFY(plan.replied(2, 0, start));
    QVERIFY(!plan.hearing());
    QVERIFY(!plan.out());
    QCOMPARE(plan.due(start), Step::Nothing);
    const auto gone = start + 200ms;
    QCOMPARE(plan.nextDeadline(), gone);
    QCOMPARE(plan.due(gone - 1ms), Step::Nothing);
    QCOMPARE(plan.due(gone), Step::Unplug);
    QVERIFY(plan.out());
    QCOMPARE(plan.pulledAfterReply(), 2);

    // Out for the whole time, counted from the moment it went; a new pseudo-terminal that
    // cannot be made is tried again a second later.
    const auto back = gone + 1500ms;
    QCOMPARE(plan.nextDeadline(), back);
    QCOMPARE(plan.due(back - 1ms), Step::Nothing);
    QCOMPARE(plan.due(back), Step::PlugIn);
    plan.plugInFailed(back);
    QVERIFY(plan.out());
    QCOMPARE(plan.due(back + 999ms), Step::Nothing);
    QCOMPARE(plan.due(back + 1s), Step::PlugIn);
    plan.pluggedIn();
    QVERIFY(plan.hearing());
    QCOMPARE(plan.replugs(), 1);
    QCOMPARE(plan.nextDeadline(), std::nullopt);

    // Once only.
    QVERIFY(!plan.replied(2, 0, back + 2s));
    QVERIFY(!plan.replied(3, 0, back + 2s));
    QCOMPARE(plan.due(back + 1h), Step::Nothing);
}

QTEST_GUILESS_MAIN(TestSimReplugPlan)
#include "tst_sim_replug_plan.moc"
