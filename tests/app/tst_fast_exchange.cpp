// "Fast download" ticked, against a scripted unit: a tick that sends waits out the turnaround
// after whatever the unit sent last, as a request step does, and a reply whose lead-in came only
// after the command is read from where its frame begins.
#include "support/engine_fixture.h"
#include "support/heard_around_bound.h"
#include "support/hex_image.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QtTest>
#include <chrono>
#include <thread>

namespace {

// The scripted unit at 9600 with the box ticked and the given turnaround.
bool FastScripted(EngineFixture& f, int turnaroundMs) {
    if (!f.StartWithScript(3))
        return false;
    f.Comms().ui->FastDownloadBox->setChecked(true);
    f.Engine().TurnaroundMs = turnaroundMs;
    f.Engine().ReplyTimeout = f.Engine().SetCommsPort(3);
    return true;
}

// Where the engine stands when the unit's text comes, and the tick after it sends.
enum Situation {
    // The only frame of a short image is out; "UPLOAD DONE" follows its answer.
    LastFrameOut,
    // The pause after the port's rate changed in the search after the reset is ending; "RET?"
    // follows.
    ResetPauseEnding,
    // A configuration query's wait is on its last tick; the query goes again.
    QueryWaitEnding,
};

// Puts the engine where `situation` says, with the line quiet; false when it did not get there.
bool Prepare(EngineFixture& f, Situation situation) {
    StepEngine& engine = f.Engine();
    switch (situation) {
    case LastFrameOut: {
        const QString image = f.Dir() + "/image.h86";
        if (!HexImage::WriteFile(image, HexImage::SeededLayout({3})) || !f.ChooseImage(image))
            return false;
        engine.ReplyTimeout = engine.SetCommsPort(3);
        engine.StepNo = 62;
        f.Tick();
        if (f.TakeSent() != "<0001/CCC=ENTER FLASH DOWNLOAD PROCEDURE\r")
            return false;
        f.UnitSendsOnly(">0001/SEND BLOCK\r\n");
        return f.SentWithoutTick(134).size() == 134 && engine.Block.UploadFinished;
    }
    case ResetPauseEnding:
        engine.ResetSearchTicks = StepEngine::ResetWaitLength; // past the quick search
        engine.StepNo = 499;
        engine.SettleTicks = 7;
        return true;
    case QueryWaitEnding:
        engine.Config.ConfigQueries[1] = "UFQ?";
        engine.Config.ConfigCount = 1;
        engine.ConfigIndex = 0;
        engine.EntryTries = 0;
        engine.StepNo = 101;
        f.Tick();
        if (f.TakeSent() != "<0001/UFQ?\r")
            return false;
        engine.WaitTicks = int16_t(engine.ReplyTimeout - 1);
        return true;
    }
    return false;
}

// Runs the event loop without a tick until `done` holds or `limitMs` have passed.
bool SpinUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

class TstFastExchange : public QObject {
    Q_OBJECT
private slots:
    void tickSendWaitsOutTheTurnaround_data();
    void tickSendWaitsOutTheTurnaround();
    void replyIsReadFromItsFrame_data();
    void replyIsReadFromItsFrame();
    void tickTakingTheReplyRunsOn_data();
    void tickTakingTheReplyRunsOn();
};

void TstFastExchange::tickSendWaitsOutTheTurnaround_data() {
    QTest::addColumn<int>("situation");
    QTest::addColumn<QByteArray>("unitText");
    QTest::addColumn<QByteArray>("sent"); // what the tick after it sends
    // The ticks may come while the unit still writes the frame; its answer comes first.
    QTest::newRow("UPLOAD DONE after the last frame's answer")
        << int(LastFrameOut) << QByteArray(">0001/SEND\r\n") << QByteArray("UPLOAD DONE\r");
    QTest::newRow("RET? after the reset pause, into the restarting unit's noise")
        << int(ResetPauseEnding) << QByteArray("\x7f*~\r\n") << QByteArray("<0001/RET?\r");
    QTest::newRow("a query asked again, a late reply on the line")
        << int(QueryWaitEnding) << QByteArray(">0001/DFQ=451.2500\r\n")
        << QByteArray("<0001/UFQ?\r");
}

// Ticks keep coming every 10 ms, the first just after the unit's text: nothing reaches the
// unit within the turnaround after it, and what the tick sends does after it, once.
void TstFastExchange::tickSendWaitsOutTheTurnaround() {
    QFETCH(int, situation);
    QFETCH(QByteArray, unitText);
    QFETCH(QByteArray, sent);
    constexpr int turnaroundMs = 150;
    EngineFixture f;
    QVERIFY2(FastScripted(f, turnaroundMs), qPrintable(f.Problem));
    QVERIFY(Prepare(f, Situation(situation)));
    const Heard heard = HeardAroundBound(f, unitText, turnaroundMs, true, int(sent.size()));
    QCOMPARE(heard.Before, QByteArray());
    QCOMPARE(heard.After, sent);
    QVERIFY(f.SentWithoutTick(1, 100).isEmpty());
}

void TstFastExchange::replyIsReadFromItsFrame_data() {
    QTest::addColumn<int>("sendStep");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("read"); // what the engine made of it
    // The lead-in is the tail of the reply before, which the unit was still sending when the
    // next command went.
    QTest::newRow("a configuration query: the setting kept for the restore")
        << 101 << QByteArray("q~>0001/UFQ=451.2500\r\n") << "UFQ=451.2500";
    QTest::newRow("a factory query: the entry to restore, its value after '='")
        << 48 << QByteArray("7#>0001/EID=A1B2C3\r\n") << "EID=MA1B2C3";
    QTest::newRow("a lead-in with a '>' of its own")
        << 48 << QByteArray(">q>0001/EID=A1B2C3\r\n") << "EID=MA1B2C3";
    QTest::newRow("the software version of the link check")
        << 16 << QByteArray("*>0001/RET=MERO-KOVI CTRL  2.05\r\n")
        << "KOVI/MERO on address: 0001, software version 2.05";
}

// The command goes; then, before its reply, text that is no part of it.
void TstFastExchange::replyIsReadFromItsFrame() {
    QFETCH(int, sendStep);
    QFETCH(QByteArray, reply);
    QFETCH(QString, read);
    EngineFixture f;
    QVERIFY2(FastScripted(f, 2), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    engine.Config.ConfigQueries[1] = "UFQ?";
    engine.Config.ConfigCount = 1;
    engine.FactoryQueries[1] = "EID?M";
    engine.StepNo = int16_t(sendStep);
    f.Tick();
    QVERIFY(!f.TakeSent().isEmpty());
    QVERIFY(engine.AwaitsReply());

    engine.ReplyLine.clear();
    f.UnitSendsOnly(reply);
    QVERIFY(SpinUntil([&engine] { return !engine.ReplyLine.isEmpty(); }, 3000));
    const QString got = sendStep == 101  ? QString::fromLatin1(engine.Config.ConfigReplies[1])
                        : sendStep == 48 ? QString::fromLatin1(engine.FactoryQueries[1])
                                         : f.Text("Label8");
    QCOMPARE(got, read);
    QVERIFY2(engine.ReplyLine.startsWith(">0001/"), engine.ReplyLine.constData());
}

void TstFastExchange::tickTakingTheReplyRunsOn_data() {
    QTest::addColumn<int>("step");         // where the engine is set
    QTest::addColumn<QByteArray>("first"); // what that step's tick sends
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("next"); // what goes on the reply
    QTest::newRow("configuration read")
        << 101 << QByteArray("<0001/UFQ?\r") << QByteArray(">0001/UFQ=451.2500\r\n")
        << QByteArray("<0001/DFQ?\r");
    QTest::newRow("configuration restore")
        << 110 << QByteArray("<0001/UFQ=451.2500\r") << QByteArray(">0001/UFQ=451.2500\r\n")
        << QByteArray("<0001/DFQ=461.2500\r");
}

// The reply has turned round, but a tick comes before the turnaround's own wake-up and takes
// it: the next command goes on that tick, as it would have from the turnaround, not a tick
// later.
void TstFastExchange::tickTakingTheReplyRunsOn() {
    QFETCH(int, step);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, next);
    constexpr int turnaroundMs = 5;
    EngineFixture f;
    QVERIFY2(FastScripted(f, turnaroundMs), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    engine.Config.ConfigQueries[1] = "UFQ?";
    engine.Config.ConfigQueries[2] = "DFQ?";
    engine.Config.ConfigReplies[1] = "UFQ=451.2500";
    engine.Config.ConfigReplies[2] = "DFQ=461.2500";
    engine.Config.ConfigCount = 2;
    engine.ConfigIndex = 0;
    engine.EntryTries = 0;
    engine.StepNo = int16_t(step);
    f.Tick();
    QCOMPARE(f.TakeSent(), first);
    QVERIFY(engine.AwaitsReply());

    f.UnitSendsOnly(reply);
    // The turnaround is real time: it passes here while the event loop does not run, so that
    // the tick comes before the turnaround's own wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * turnaroundMs));
    f.Tick();
    QCOMPARE(f.TakeSent(), next);
}

QTEST_MAIN(TstFastExchange)
#include "tst_fast_exchange.moc"
