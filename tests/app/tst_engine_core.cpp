// The step engine's shared rules, against a unit scripted tick by tick: how long a wait lasts,
// when a reply line counts as complete, what it holds, the pauses, the rate codes and timeouts,
// and the step entries of the capture log.
#include "support/engine_fixture.h"
#include "support/hex_image.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

#include <QtTest>

namespace {
// The version stands at positions 27 to 30, counted from 1: ">0001/RET=" takes 10 characters,
// "MERO-KOVI" ends at 19, "CTRL" at 24, then come two spaces. The rows that put characters ahead
// of this reply rely on that spacing.
const QByteArray RetReply = ">0001/RET=MERO-KOVI CTRL  2.05\r\n";

// A three-block image chosen and the unit in factory mode: the engine sends "CCC=", the unit
// asks for the first block. The first frame, or nothing when the exchange went otherwise.
QByteArray FirstFrame(EngineFixture& f) {
    const QString image = f.Dir() + "/three.h86";
    // A failed setup gives back an empty array, because QVERIFY cannot be used in a function that
    // returns a value; the callers' check for 134 characters then stops the test.
    if (!HexImage::WriteFile(image, HexImage::SeededLayout({20})) || !f.ChooseImage(image))
        return {};
    // Jumps straight to the step that sends "CCC=", so nothing that comes before it has to be
    // scripted.
    f.Engine().StepNo = 62;
    f.Tick();
    if (f.TakeSent() != "<0001/CCC=ENTER FLASH DOWNLOAD PROCEDURE\r")
        return {};
    f.UnitSends(">0001/SEND BLOCK\r\n");
    f.Tick();
    return f.TakeSent();
}
} // namespace

// Time is the count of Tick calls: bytes given by UnitSends before a tick are there for that tick
// to find, which makes the tick of a match or a timeout exact. A test reaches its step by a click
// on the form or by writing StepNo itself, and a fresh EngineFixture for each run keeps step,
// buffer and port rate from passing between rows.
class TstEngineCore : public QObject {
    Q_OBJECT
private slots:
    void waitLastsReplyTimeoutTicks_data();
    void waitLastsReplyTimeoutTicks();
    void lineCountsOnceItsLineFeedHasCome();
    void replyLineHoldsWhatCameAhead_data();
    void replyLineHoldsWhatCameAhead();
    void resendSatisfiesTheWaitForSend();
    void awaitedText_data();
    void awaitedText();
    void blockRequestLines_data();
    void blockRequestLines();
    void settlePauses_data();
    void settlePauses();
    void baudCodeText_data();
    void baudCodeText();
    void setCommsPortReopensAtTheRate_data();
    void setCommsPortReopensAtTheRate();
    void stepEntriesInTheCaptureLog();
};

// With a timeout of 38 the wait has 37 ticks that can take a reply: the 38th gives up, even when
// the reply came just before it. Step 35 follows a match, step 98 a timeout.
void TstEngineCore::waitLastsReplyTimeoutTicks_data() {
    QTest::addColumn<int>("replyBeforeTick"); // 0: no reply
    QTest::addColumn<int>("lastTick");
    QTest::addColumn<int>("nextStep");
    QTest::newRow("reply at once") << 1 << 1 << 35;
    QTest::newRow("reply completing on tick 37") << 37 << 37 << 35;
    QTest::newRow("reply a tick too late") << 38 << 38 << 98;
    QTest::newRow("no reply") << 0 << 38 << 98;
}

void TstEngineCore::waitLastsReplyTimeoutTicks() {
    QFETCH(int, replyBeforeTick);
    QFETCH(int, lastTick);
    QFETCH(int, nextStep);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    // SetCommsPort returns the timeout of the rate, 38 ticks for index 3 (9600), and the test
    // stores it. With the engine's starting value of 40 the expected ticks would not fit.
    engine.ReplyTimeout = engine.SetCommsPort(3);
    QCOMPARE(engine.ReplyTimeout, int16_t(38));

    f.Form1().BtnDefAddrClick();
    f.Tick(); // step 16
    QCOMPARE(f.TakeSent(), QByteArray("<0001/RET?\r"));
    int tick = 0;
    // The limit of 100 lets an engine stuck in step 17 fail the comparison below instead of
    // hanging the test.
    while (engine.StepNo == 17 && tick < 100) {
        ++tick;
        if (tick == replyBeforeTick)
            f.UnitSends(RetReply);
        f.Tick();
    }
    QCOMPARE(tick, lastTick);
    QCOMPARE(int(engine.StepNo), nextStep);
    QVERIFY(f.TickUntilIdle(5));
    if (nextStep == 35) {
        QCOMPARE(engine.ReplyLine, RetReply.chopped(2));
        QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
        QVERIFY(f.Comms().ReplyBuffer.isEmpty());
    } else {
        QCOMPARE(f.Text("Label14"),
                 QString("Timed out on address 0001 at 9600 baud. Select again."));
        QVERIFY(engine.ReplyLine.isEmpty());
        // What came too late stays in the buffer.
        QCOMPARE(f.Comms().ReplyBuffer, replyBeforeTick ? RetReply : QByteArray());
    }
}

void TstEngineCore::lineCountsOnceItsLineFeedHasCome() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    f.Form1().BtnDefAddrClick();
    f.Tick();                         // step 16
    f.UnitSends(RetReply.chopped(1)); // all but the line feed
    f.Ticks(5);
    QCOMPARE(int(engine.StepNo), 17);
    QVERIFY(engine.ReplyLine.isEmpty());
    f.UnitSends("\n");
    f.Tick();
    QCOMPARE(int(engine.StepNo), 35);
    QCOMPARE(engine.ReplyLine, QByteArray(">0001/RET=MERO-KOVI CTRL  2.05"));
    // Five ticks that saw the carriage return without its line feed, and the one that matched.
    QCOMPARE(f.TicksIn(17), 6);
}

// The version is cut from fixed positions of the line, not searched for, so each matching row
// gives the four characters that fall there.
void TstEngineCore::replyLineHoldsWhatCameAhead_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<QByteArray>("version"); // positions 27 to 30 of the reply line

    QTest::newRow("reply alone") << RetReply << true << QByteArray("2.05");
    // Two characters ahead move every position by two.
    QTest::newRow("noise ahead") << "xy" + RetReply << true << QByteArray("  2.");
    // Eight characters ahead: positions 27 to 30 of the line are 19 to 22 of the reply itself, the
    // "I" of "KOVI", the space and "CT".
    QTest::newRow("partial line ahead") << ">0001/UF" + RetReply << true << QByteArray("I CT");
    // The line feed must lie within 125 characters from the start of the expected text.
    QTest::newRow("line feed 124 after RET=") << ">0001/RET=" + QByteArray(119, 'v') + "\r\n"
                                              << true << QByteArray("vvvv");
    // Counted from the "R", 4 characters of "RET=", 120 of "v" and the carriage return put the
    // line feed at offset 125, one past the last that counts. The version stays empty because an
    // unmatched row returns before comparing it.
    QTest::newRow("line feed 125 after RET=") << ">0001/RET=" + QByteArray(120, 'v') + "\r\n"
                                              << false << QByteArray();
}

void TstEngineCore::replyLineHoldsWhatCameAhead() {
    QFETCH(QByteArray, received);
    QFETCH(bool, matched);
    QFETCH(QByteArray, version);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    f.Form1().BtnDefAddrClick();
    f.Tick(); // step 16
    f.UnitSends(received);
    f.Tick();
    if (!matched) {
        QCOMPARE(int(engine.StepNo), 17);
        QVERIFY(f.TickUntilIdle(60));
        // The count includes the tick run before this branch: an overlong line is treated like
        // silence and ends in the timeout.
        QCOMPARE(f.TicksIn(17), 40); // the reply timeout before any rate was set
        QVERIFY(f.Text("Label14").startsWith("Timed out on address 0001"));
        return;
    }
    QCOMPARE(int(engine.StepNo), 35);
    QCOMPARE(engine.ReplyLine, received.chopped(2));
    f.Tick();
    QCOMPARE(engine.OldVersion, version);
    QCOMPARE(f.Text("Label8"), "KOVI/MERO on address: 0001, software version " + version);
}

void TstEngineCore::awaitedText_data() {
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("matched");
    QTest::newRow("the mnemonic") << QByteArray("UFQ") << true;
    QTest::newRow("another mnemonic") << QByteArray("DFQ") << false;
    // An entry without a mnemonic awaits nothing; nothing in the buffer answers it.
    QTest::newRow("an empty text") << QByteArray() << false;
}

// Calls AwaitReply directly, without a tick, on state set by hand: step 102, a wait just begun and
// a timeout far off. One call thus shows the match alone: 103 is the step after a match, and
// without one the step stays 102 and the returned line is empty.
void TstEngineCore::awaitedText() {
    QFETCH(QByteArray, expected);
    QFETCH(bool, matched);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    engine.StepNo = 102;
    engine.WaitTicks = 0;
    engine.ReplyTimeout = 38;
    f.UnitSends(">0001/UFQ=451.2500\r\n");
    // A plain QByteArray search finds an empty text at the start of any buffer, so the row with
    // the empty text would match here if AwaitReply did not refuse it.
    const QByteArray line = engine.AwaitReply(expected, 101, 103);
    QCOMPARE(int(engine.StepNo), matched ? 103 : 102);
    QCOMPARE(line, matched ? QByteArray(">0001/UFQ=451.2500") : QByteArray());
}

// Both requests satisfy one wait because "RESEND" contains "SEND"; the line then decides which
// block goes out. The frame sent again must equal the first byte for byte, and neither BlockNo nor
// the label may move on.
void TstEngineCore::resendSatisfiesTheWaitForSend() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    const QByteArray first = FirstFrame(f);
    QCOMPARE(first.size(), 134);
    QVERIFY(first.startsWith("00000"));
    const QString label = f.Text("Label2");
    QVERIFY2(label.startsWith("Sending block 0 of "), qPrintable(label));

    f.UnitSends(">0001/RESEND\r\n");
    f.Tick();
    QCOMPARE(engine.ReplyLine, QByteArray(">0001/RESEND"));
    QCOMPARE(f.TakeSent(), first);
    QCOMPARE(f.Text("Label2"), label);
    QCOMPARE(engine.Block.BlockNo, 0);
    QCOMPARE(int(engine.StepNo), 65);

    f.UnitSends(">0001/SEND\r\n");
    f.Tick();
    const QByteArray second = f.TakeSent();
    QCOMPARE(second.size(), 134);
    QVERIFY(second.startsWith("00080"));
    QVERIFY(f.Text("Label2").startsWith("Sending block 1 of "));
}

void TstEngineCore::blockRequestLines_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("line"); // ReplyLine once matched
    QTest::addColumn<bool>("next");       // the next block, else the same block again
    QTest::newRow("SEND") << QByteArray(">0001/SEND\r\n") << QByteArray(">0001/SEND") << true;
    QTest::newRow("RESEND") << QByteArray(">0001/RESEND\r\n") << QByteArray(">0001/RESEND")
                            << false;
    QTest::newRow("noise ahead of SEND")
        << QByteArray("xy>0001/SEND\r\n") << QByteArray("xy>0001/SEND") << true;
    // A line feed without its carriage return cuts the last character of "SEND" off the line:
    // it holds neither "RESEND" nor "SEND", so the same block goes again.
    QTest::newRow("SEND without CR")
        << QByteArray(">0001/SEND\n") << QByteArray(">0001/SEN") << false;
    QTest::newRow("RESEND without CR")
        << QByteArray(">0001/RESEND\n") << QByteArray(">0001/RESEN") << false;
}

void TstEngineCore::blockRequestLines() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, line);
    QFETCH(bool, next);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    const QByteArray first = FirstFrame(f);
    QCOMPARE(first.size(), 134);

    // The wait is satisfied by the buffer, where "SEND" is whole even without the carriage return,
    // but the choice of block goes by the shortened ReplyLine. That is why the cut requests still
    // get a frame, and why ">0001/SEN" gets the first one again.
    f.UnitSends(request);
    f.Tick();
    QCOMPARE(engine.ReplyLine, line);
    QCOMPARE(int(engine.StepNo), 65);
    QCOMPARE(int(engine.WaitTicks), 0);
    const QByteArray sent = f.TakeSent();
    QCOMPARE(sent.size(), 134);
    if (next) {
        QVERIFY(sent.startsWith("00080"));
        QCOMPARE(engine.Block.BlockNo, 1);
    } else {
        QCOMPARE(sent, first);
        QCOMPARE(engine.Block.BlockNo, 0);
    }
    QVERIFY(f.Comms().ReplyBuffer.isEmpty());
}

// The start step runs on one tick and hands over to the pause step, which lasts `length` ticks and
// sends nothing. The pauses after a rate change take 8 ticks, the one after a refused entry 4.
void TstEngineCore::settlePauses_data() {
    QTest::addColumn<int>("startStep");
    QTest::addColumn<int>("pauseStep");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("nextStep");
    QTest::newRow("after 9600") << 498 << 499 << 8 << 500;
    QTest::newRow("after the upload rate") << 508 << 509 << 8 << 510;
    QTest::newRow("after 57600") << 515 << 516 << 8 << 517;
    QTest::newRow("after the final rate") << 524 << 525 << 8 << 540;
    QTest::newRow("after a refused entry") << 88 << 89 << 4 << 84;
}

void TstEngineCore::settlePauses() {
    QFETCH(int, startStep);
    QFETCH(int, pauseStep);
    QFETCH(int, length);
    QFETCH(int, nextStep);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(4), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    // The test jumps into the middle of the sequence, so it has to supply both rates itself: index
    // 4 is 19200.
    engine.UploadBaudIndex = 4;
    engine.FinalBaudIndex = 4;
    engine.StepNo = int16_t(startStep);
    f.Tick();
    QCOMPARE(int(engine.StepNo), pauseStep);
    f.TakeSent();
    for (int tick = 1; tick <= length; ++tick) {
        // Checked before the tick, so a pause that ends too early fails here, and one that lasts
        // too long fails after the loop.
        QCOMPARE(int(engine.StepNo), pauseStep);
        f.Tick();
        QVERIFY(f.TakeSent().isEmpty());
    }
    QCOMPARE(int(engine.StepNo), nextStep);
    f.Tick(); // the ninth tick (fifth for the short pause) runs the next step
    QCOMPARE(int(f.History().back().Step), nextStep);
    if (nextStep != 84)
        QVERIFY(f.TakeSent().endsWith("/RET?\r"));
}

void TstEngineCore::baudCodeText_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("code");
    const char* const codes[] = {"1200", "2400", "4800", "9600", "19K2", "38K4", "57K6"};
    for (int i = 0; i < 7; ++i)
        QTest::addRow("%d", i) << i << QByteArray(codes[i]);
    // The nearest values outside either end of the table: the text then names the index itself.
    QTest::newRow("7") << 7 << QByteArray("unk:7");
    QTest::newRow("-1") << -1 << QByteArray("unk:-1");
}

void TstEngineCore::baudCodeText() {
    QFETCH(int, index);
    QFETCH(QByteArray, code);
    QCOMPARE(StepEngine::BaudCodeText(int16_t(index)), code);
}

void TstEngineCore::setCommsPortReopensAtTheRate_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("ticks");
    const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600};
    const int ticks[] = {96, 64, 50, 38, 28, 20, 14};
    for (int i = 0; i < 7; ++i)
        QTest::addRow("%d", rates[i]) << i << rates[i] << ticks[i];
    // No rate of the table: the port goes to 9600, whose timeout is also the one for any other.
    QTest::newRow("index 7") << 7 << 9600 << 38;
    QTest::newRow("index -1") << -1 << 9600 << 38;
}

void TstEngineCore::setCommsPortReopensAtTheRate() {
    QFETCH(int, index);
    QFETCH(int, rate);
    QFETCH(int, ticks);
    EngineFixture f;
    // The port starts at a rate other than the one expected, 57600 (index 6) for the 9600 rows and
    // 9600 for the rest, so a call that changed nothing could not pass.
    QVERIFY2(f.StartWithScript(rate == 9600 ? 6 : 3), qPrintable(f.Problem));
    f.EnableCapture();
    TSerialComms& comms = f.Comms();
    // Text waiting on the line and in the buffer is gone after the reopen.
    f.UnitSends("stale text\r\n");
    QVERIFY(!comms.ReplyBuffer.isEmpty());

    QCOMPARE(int(f.Engine().SetCommsPort(int16_t(index))), ticks);
    QVERIFY(comms.Serial1.PortOpen());
    QCOMPARE(int(comms.Serial1.Baudrate()), rate);
    // The rate is read back from the port object, the line and the window's box, so a change that
    // reached only one of them fails.
    QCOMPARE(f.Pty().LineRate(), rate);
    QCOMPARE(comms.ui->BaudRateBox->currentIndex(), StepEngine::ListedBaudIndex(rate));
    QCOMPARE(comms.ui->BaudRateBox->currentText(), QString::number(rate));
    QVERIFY(comms.ReplyBuffer.isEmpty());
    QCOMPARE(f.CaptureLines().back(), "[co]setting comms port to " + QByteArray::number(rate));
    f.Ticks(2);
    QVERIFY(comms.ReplyBuffer.isEmpty());
}

void TstEngineCore::stepEntriesInTheCaptureLog() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    f.EnableCapture();
    // Idle ticks leave no entry: neither these three nor the three after the timeout appear in the
    // list below. Step 17 has a single entry there although it ran 40 ticks.
    f.Ticks(3);                   // idle
    QVERIFY(f.UseAddressAbove()); // nobody answers: 16, 17 for 40 ticks, 98
    QCOMPARE(f.TicksIn(17), 40);
    f.Ticks(3);
    QList<QByteArray> stepEntries;
    for (const QByteArray& line : f.CaptureLines())
        if (line.startsWith("[pn]"))
            stepEntries << line;
    QCOMPARE(stepEntries, (QList<QByteArray>{"[pn]16", "[pn]17", "[pn]98"}));
    QVERIFY(f.CaptureLines().contains("[ot]<0001/RET?[cr]"));
}

QTEST_MAIN(TstEngineCore)
#include "tst_engine_core.moc"
