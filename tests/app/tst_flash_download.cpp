// The flash download: whole images into the simulated unit, a damaged and a lost frame, and,
// against a scripted unit, the exact resend timing, "UPLOAD DONE" again and the reset wait.
#include "support/engine_fixture.h"
#include "support/heard_around_bound.h"
#include "support/hex_image.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QtTest>

namespace {
using Values = QList<QByteArray>;

// A list file of one query keeps the stretches around the download short.
void WriteShortList(const EngineFixture& f) {
    f.WriteConfigList("1\r\nUFQ\r\n");
}

// What the unit received of the download: its frames and "UPLOAD DONE".
Values DownloadCommands(const EngineFixture& f) {
    Values download;
    for (const QByteArray& command : f.UnitCommands())
        if (command.startsWith("frame ") || command == "UPLOAD DONE")
            download << command;
    return download;
}

// The simulated unit at 9600, a short list file and `layout` chosen: ready for START UPLOAD.
bool ReadyWithUnit(EngineFixture& f, const sim::UnitOptions& unit, const HexImage::Layout& layout) {
    WriteShortList(f);
    const QString image = f.Dir() + "/image.h86";
    return f.StartWithUnit(unit, 3) && HexImage::WriteFile(image, layout) &&
           f.ReadyForUpload(image);
}

// A scripted unit in factory mode, with the image chosen and the reply timeout of 9600 set;
// the engine is about to send "CCC=".
bool ScriptedDownload(EngineFixture& f, const HexImage::Layout& layout) {
    const QString image = f.Dir() + "/image.h86";
    if (!f.StartWithScript(3) || !HexImage::WriteFile(image, layout) || !f.ChooseImage(image))
        return false;
    f.Engine().ReplyTimeout = f.Engine().SetCommsPort(3);
    f.Engine().StepNo = 62;
    f.ClearHistory();
    return true;
}
// The scripted download with the "Fast download" box ticked and the given turnaround: "CCC="
// sent, "SEND BLOCK" answered and the first block on the line without a tick.
bool FastScriptedDownload(EngineFixture& f, const HexImage::Layout& layout, QByteArray& first,
                          int turnaroundMs = 2) {
    if (!ScriptedDownload(f, layout))
        return false;
    f.Comms().ui->FastDownloadBox->setChecked(true);
    f.Engine().TurnaroundMs = turnaroundMs;
    f.Tick();
    if (f.TakeSent() != "<0001/CCC=ENTER FLASH DOWNLOAD PROCEDURE\r")
        return false;
    f.UnitSendsOnly(">0001/SEND BLOCK\r\n");
    first = f.SentWithoutTick(134);
    return first.size() == 134 && f.Engine().StepNo == 65;
}
// No request comes after `first`: the same frame goes again on the 39th tick, as often as needed,
// and the block number stays.
void ExpectFrameResentOnEveryTimeout(EngineFixture& f, const QByteArray& first) {
    for (int round = 0; round < 2; ++round) {
        for (int tick = 1; tick <= 38; ++tick) {
            f.Tick();
            QVERIFY2(f.TakeSent().isEmpty(), qPrintable(QString::number(tick)));
        }
        QCOMPARE(int(f.Engine().StepNo), 66);
        f.Tick();
        QCOMPARE(f.TakeSent(), first);
        QCOMPARE(f.Engine().Block.BlockNo, 0);
    }
}
} // namespace

class TstFlashDownload : public QObject {
    Q_OBJECT
private slots:
    void wholeImage_data();
    void wholeImage();
    void damagedFrameIsSentAgain();
    void lostFrameIsSentAgain();
    void lostRequestResendsAfterTheReplyTimeout();
    void junkFillingTheBufferDoesNotStallTheDownload();
    void uploadDoneAgainUntilTheUnitResets();
    void noAnswerToTheDownloadCommand();
    void fastRequestIsAnsweredWithoutATick_data();
    void fastRequestIsAnsweredWithoutATick();
    void fastRequestMeetingATickIsAnsweredOnce_data();
    void fastRequestMeetingATickIsAnsweredOnce();
    void fastBlockNeverGoesBeforeTheTurnaround_data();
    void fastBlockNeverGoesBeforeTheTurnaround();
    void fastLostRequestResendsAfterTheReplyTimeout();
    void fastNoAnswerToTheDownloadCommand();
    void fastWholeImage_data();
    void fastWholeImage();
};

void TstFlashDownload::wholeImage_data() {
    QTest::addColumn<QList<int>>("records"); // full records per segment
    QTest::addColumn<bool>("lowerCase");
    QTest::addColumn<Values>("frames");
    QTest::addColumn<int>("builds"); // BlockNo + 1 at the end
    QTest::newRow("three blocks") << QList<int>{20} << false
                                  << Values{"frame 00000", "frame 00080", "frame 00100"} << 3;
    // The last frame is full: one more request finds only the end record.
    QTest::newRow("ends on a block boundary")
        << QList<int>{16} << false << Values{"frame 00000", "frame 00080"} << 3;
    QTest::newRow("ends within the first block")
        << QList<int>{3} << false << Values{"frame 00000"} << 1;
    QTest::newRow("two segments") << QList<int>{10, 5} << false
                                  << Values{"frame 00000", "frame 00080", "frame 10000"} << 3;
    QTest::newRow("lower-case digits")
        << QList<int>{9} << true << Values{"frame 00000", "frame 00080"} << 2;
    // The segment record met at the start of a block goes as a frame of 0xFF of its own.
    QTest::newRow("segment record after a full block")
        << QList<int>{8, 8} << false << Values{"frame 00000", "frame 00080", "frame 10000"} << 4;
}

void TstFlashDownload::wholeImage() {
    QFETCH(QList<int>, records);
    QFETCH(bool, lowerCase);
    QFETCH(Values, frames);
    QFETCH(int, builds);
    HexImage::Layout layout = HexImage::SeededLayout(records, 7);
    layout.LowerCase = lowerCase;
    EngineFixture f;
    QVERIFY2(ReadyWithUnit(f, EngineFixture::FastUnit(), layout), qPrintable(f.Problem));
    QVERIFY(f.StartUpload());

    QCOMPARE(f.Text("Label10"), QString("Program complete, click on <Close> button"));
    const sim::UnitSnapshot unit = f.Unit();
    QCOMPARE(DownloadCommands(f), frames + Values{"UPLOAD DONE"});
    QCOMPARE(unit.blocksReceived, int(frames.size()));
    QCOMPARE(unit.blocksResent, 0);
    const QByteArray flash(reinterpret_cast<const char*>(unit.flash.data()),
                           qsizetype(unit.flash.size()));
    QVERIFY(flash == HexImage::Flash(layout));
    QCOMPARE(f.Engine().Block.BlockNo, builds - 1);
    // The count shown with each block and the gauge's end are the frames sent.
    QCOMPARE(int(f.Engine().Block.BlockCount), int(frames.size()));
    QCOMPARE(f.Form1().findChild<QProgressBar*>("Gauge1")->maximum(), int(frames.size()));
    // "UPLOAD DONE" goes on the tick after the last block, without waiting for a request.
    if (records == QList<int>{3})
        QCOMPARE(f.TicksIn(65), 1);
}

void TstFlashDownload::damagedFrameIsSentAgain() {
    sim::UnitOptions options = EngineFixture::FastUnit();
    options.corruptBlock = 1;
    const HexImage::Layout layout = HexImage::SeededLayout({20}, 3);
    EngineFixture f;
    QVERIFY2(ReadyWithUnit(f, options, layout), qPrintable(f.Problem));
    QVERIFY(f.StartUpload());

    const sim::UnitSnapshot unit = f.Unit();
    QCOMPARE(DownloadCommands(f), (Values{"frame 00000", "frame 00080 refused", "frame 00080",
                                          "frame 00100", "UPLOAD DONE"}));
    QCOMPARE(unit.blocksResent, 1);
    QCOMPARE(f.TicksIn(66), 0); // sent again on the request, not after a timeout
    QCOMPARE(f.Engine().Block.BlockNo, 2);
    const QByteArray flash(reinterpret_cast<const char*>(unit.flash.data()),
                           qsizetype(unit.flash.size()));
    QVERIFY(flash == HexImage::Flash(layout));
    QCOMPARE(f.Text("Label10"), QString("Program complete, click on <Close> button"));
}

void TstFlashDownload::lostFrameIsSentAgain() {
    sim::UnitOptions options = EngineFixture::FastUnit();
    // "RET?", one query, "FAC=E ", seven factory entries, "CCC=", the first frame, then the
    // second is lost.
    options.dropEvery = 1 + 1 + 1 + 7 + 1 + 2;
    const HexImage::Layout layout = HexImage::SeededLayout({20}, 5);
    EngineFixture f;
    QVERIFY2(ReadyWithUnit(f, options, layout), qPrintable(f.Problem));
    f.Form1().BtnStartRunClick();
    QVERIFY(f.TickUntilStep(76, 2000));

    const sim::UnitSnapshot unit = f.Unit();
    QCOMPARE(unit.commandsDropped, 1);
    QCOMPARE(DownloadCommands(f),
             (Values{"frame 00000", "frame 00080", "frame 00100", "UPLOAD DONE"}));
    QCOMPARE(f.TicksIn(66), 1);
    const QByteArray flash(reinterpret_cast<const char*>(unit.flash.data()),
                           qsizetype(unit.flash.size()));
    QVERIFY(flash == HexImage::Flash(layout));
}

void TstFlashDownload::lostRequestResendsAfterTheReplyTimeout() {
    EngineFixture f;
    QVERIFY2(ScriptedDownload(f, HexImage::SeededLayout({20})), qPrintable(f.Problem));
    f.Tick();
    QCOMPARE(f.TakeSent(), QByteArray("<0001/CCC=ENTER FLASH DOWNLOAD PROCEDURE\r"));
    f.UnitSends(">0001/SEND BLOCK\r\n");
    f.Tick();
    auto* gauge = f.Form1().findChild<QProgressBar*>("Gauge1");
    QVERIFY(gauge->isVisible());
    QCOMPARE(gauge->maximum(), int(f.Engine().Block.BlockCount));
    const QByteArray first = f.TakeSent();
    QCOMPARE(first.size(), 134);

    // No request comes.
    ExpectFrameResentOnEveryTimeout(f, first);
    if (QTest::currentTestFailed())
        return;
    f.UnitSends(">0001/SEND\r\n");
    f.Tick();
    QVERIFY(f.TakeSent().startsWith("00080"));
}

void TstFlashDownload::junkFillingTheBufferDoesNotStallTheDownload() {
    EngineFixture f;
    QVERIFY2(ScriptedDownload(f, HexImage::SeededLayout({20})), qPrintable(f.Problem));
    f.Tick();
    f.TakeSent();
    f.UnitSends(">0001/SEND BLOCK\r\n");
    f.Tick();
    const QByteArray first = f.TakeSent();
    QCOMPARE(first.size(), 134);

    // More junk than the reply buffer holds, and no request: the frame goes again after the
    // wait, and a request that comes after it is still heard.
    f.UnitSends(QByteArray(300, 'z'));
    QVERIFY(f.TickUntil([&f] { return f.Engine().StepNo == 66; }, 40));
    f.Tick();
    QCOMPARE(f.TakeSent(), first);
    f.UnitSends(">0001/SEND\r\n");
    f.Tick();
    QVERIFY2(f.TakeSent().startsWith("00080"), "the second block did not follow the request");
}

void TstFlashDownload::uploadDoneAgainUntilTheUnitResets() {
    EngineFixture f;
    QVERIFY2(ScriptedDownload(f, HexImage::SeededLayout({3})), qPrintable(f.Problem));
    f.Tick();
    f.TakeSent();
    f.UnitSends(">0001/SEND BLOCK\r\n");
    f.Tick();
    QCOMPARE(f.TakeSent().size(), 134);
    f.Tick(); // the image ended in that block
    QCOMPARE(f.TakeSent(), QByteArray("UPLOAD DONE\r"));
    QCOMPARE(f.Text("Label2"), QString("Upload done..."));
    QVERIFY(!f.Form1().findChild<QProgressBar*>("Gauge1")->isVisible());

    for (int tick = 1; tick <= 38; ++tick)
        f.Tick();
    QCOMPARE(int(f.Engine().StepNo), 65);
    f.Tick();
    QCOMPARE(f.TakeSent(), QByteArray("UPLOAD DONE\r"));

    f.UnitSends(">0001/RESETTING\r\n");
    f.Tick();
    QCOMPARE(f.Text("Label2"), QString("Resetting controller..."));
    f.ClearHistory();
    QVERIFY(f.TickUntilStep(498, 200));
    QCOMPARE(f.TicksIn(76), 143);
    QCOMPARE(f.TickCount(), 143);
    QVERIFY(f.TakeSent().isEmpty());
}

void TstFlashDownload::noAnswerToTheDownloadCommand() {
    EngineFixture f;
    QVERIFY2(ScriptedDownload(f, HexImage::SeededLayout({3})), qPrintable(f.Problem));
    f.Ui().Label10->setText("DO NOT INTERRUPT UPLOAD");
    QVERIFY(f.TickUntilIdle(60));
    QCOMPARE(f.TicksIn(63), 38);
    QCOMPARE(f.Text("Label2"), QString("Timed out waiting for response to CCC message"));
    QVERIFY(f.Text("Label10").isEmpty());
}

void TstFlashDownload::fastRequestIsAnsweredWithoutATick_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("sameBlock");
    QTest::newRow("SEND: the next block") << QByteArray(">0001/SEND\r\n") << false;
    QTest::newRow("RESEND: the same block") << QByteArray(">0001/RESEND\r\n") << true;
    QTest::newRow("junk around the request") << QByteArray("zz>0001/SEND\r\nqq") << false;
}

void TstFlashDownload::fastRequestIsAnsweredWithoutATick() {
    QFETCH(QByteArray, request);
    QFETCH(bool, sameBlock);
    EngineFixture f;
    QByteArray first;
    QVERIFY2(FastScriptedDownload(f, HexImage::SeededLayout({20}), first), qPrintable(f.Problem));
    QCOMPARE(first.left(5), QByteArray("00000"));
    const QString shown = f.Text("Label2");
    const int ticks = f.TickCount();

    f.UnitSendsOnly(request);
    const QByteArray second = f.SentWithoutTick(134);
    QCOMPARE(f.TickCount(), ticks);
    QCOMPARE(second.size(), 134);
    QCOMPARE(second == first, sameBlock);
    if (!sameBlock)
        QCOMPARE(second.left(5), QByteArray("00080"));
    QCOMPARE(f.Engine().Block.BlockNo, sameBlock ? 0 : 1);
    QCOMPARE(f.Text("Label2") == shown, sameBlock); // the counter shown moves on SEND only
    QCOMPARE(int(f.Engine().StepNo), 65);
    QCOMPARE(int(f.Engine().WaitTicks), 0);
    QVERIFY(f.Comms().ReplyBuffer.isEmpty());
    // The request was answered once: nothing more goes, on a tick or without one.
    QVERIFY(f.SentWithoutTick(1, 100).isEmpty());
    f.Ticks(3);
    QVERIFY(f.TakeSent().isEmpty());
}

void TstFlashDownload::fastRequestMeetingATickIsAnsweredOnce_data() {
    QTest::addColumn<int>("turnaroundMs");
    QTest::addColumn<int>("tickAfterMs"); // from the request in the reply buffer
    // The tick comes within the turnaround: it only counts, and the turnaround answers.
    QTest::newRow("tick during the turnaround") << 400 << 0;
    // The turnaround has passed but its timer has not run yet: the tick answers.
    QTest::newRow("tick after the turnaround") << 2 << 20;
}

void TstFlashDownload::fastRequestMeetingATickIsAnsweredOnce() {
    QFETCH(int, turnaroundMs);
    QFETCH(int, tickAfterMs);
    EngineFixture f;
    QByteArray first;
    QVERIFY2(FastScriptedDownload(f, HexImage::SeededLayout({20}), first, turnaroundMs),
             qPrintable(f.Problem));
    f.UnitSendsOnly(">0001/SEND\r\n");
    QTest::qSleep(tickAfterMs); // the event loop does not run
    f.Tick();
    const QByteArray sent = f.TakeSent() + f.SentWithoutTick(135, turnaroundMs + 500);
    QCOMPARE(sent.size(), 134);
    QCOMPARE(sent.left(5), QByteArray("00080"));
    QCOMPARE(f.Engine().Block.BlockNo, 1);
    f.Ticks(3);
    QVERIFY(f.TakeSent().isEmpty());
    QCOMPARE(int(f.Engine().StepNo), 65);
}

void TstFlashDownload::fastBlockNeverGoesBeforeTheTurnaround_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("ticks");
    QTest::newRow("SEND, no tick meanwhile") << QByteArray(">0001/SEND\r\n") << false;
    // A tick during the turnaround only counts the wait.
    QTest::newRow("SEND, ticks meanwhile") << QByteArray(">0001/SEND\r\n") << true;
    QTest::newRow("RESEND, ticks meanwhile") << QByteArray(">0001/RESEND\r\n") << true;
}

// Counted, not timed: nothing of the block reaches the unit within the turnaround after its
// request, and the whole block does after it, once.
void TstFlashDownload::fastBlockNeverGoesBeforeTheTurnaround() {
    QFETCH(QByteArray, request);
    QFETCH(bool, ticks);
    constexpr int turnaroundMs = 150;
    EngineFixture f;
    QByteArray first;
    QVERIFY2(FastScriptedDownload(f, HexImage::SeededLayout({20}), first, turnaroundMs),
             qPrintable(f.Problem));
    const Heard heard = HeardAroundBound(f, request, turnaroundMs, ticks, 134);
    QCOMPARE(heard.Before.size(), 0);
    QCOMPARE(heard.After.size(), 134);
    QCOMPARE(heard.After == first, request.contains("RESEND"));
    QVERIFY(f.SentWithoutTick(1, 100).isEmpty());
}

void TstFlashDownload::fastLostRequestResendsAfterTheReplyTimeout() {
    EngineFixture f;
    QByteArray first;
    QVERIFY2(FastScriptedDownload(f, HexImage::SeededLayout({20}), first), qPrintable(f.Problem));
    // No request comes: the ticks still count the wait.
    ExpectFrameResentOnEveryTimeout(f, first);
    if (QTest::currentTestFailed())
        return;
    f.UnitSendsOnly(">0001/SEND\r\n");
    QVERIFY(f.SentWithoutTick(134).startsWith("00080"));
}

void TstFlashDownload::fastNoAnswerToTheDownloadCommand() {
    EngineFixture f;
    QVERIFY2(ScriptedDownload(f, HexImage::SeededLayout({3})), qPrintable(f.Problem));
    f.Comms().ui->FastDownloadBox->setChecked(true);
    // Replies that are no request start no turnaround and change nothing of the wait.
    f.Responder = [](const EngineFixture::Sent&) { return QByteArray(">0001/CCC?\r\n"); };
    QVERIFY(f.TickUntilIdle(60));
    QCOMPARE(f.TicksIn(63), 38);
    QCOMPARE(f.Text("Label2"), QString("Timed out waiting for response to CCC message"));
    QVERIFY(!f.Engine().Turnaround().Armed());
}

void TstFlashDownload::fastWholeImage_data() {
    QTest::addColumn<int>("corruptBlock");
    QTest::addColumn<int>("dropEvery");
    QTest::addColumn<Values>("frames");
    QTest::addColumn<int>("timeouts"); // ticks in step 66
    QTest::newRow("plain") << -1 << 0
                           << Values{"frame 00000", "frame 00080", "frame 00100", "UPLOAD DONE"}
                           << 0;
    QTest::newRow("damaged frame")
        << 1 << 0
        << Values{"frame 00000", "frame 00080 refused", "frame 00080", "frame 00100", "UPLOAD DONE"}
        << 0;
    // As in lostFrameIsSentAgain: the second frame is lost.
    QTest::newRow("lost frame") << -1 << 1 + 1 + 1 + 7 + 1 + 2
                                << Values{"frame 00000", "frame 00080", "frame 00100",
                                          "UPLOAD DONE"}
                                << 1;
}

void TstFlashDownload::fastWholeImage() {
    QFETCH(int, corruptBlock);
    QFETCH(int, dropEvery);
    QFETCH(Values, frames);
    QFETCH(int, timeouts);
    sim::UnitOptions options = EngineFixture::FastUnit();
    if (corruptBlock >= 0)
        options.corruptBlock = corruptBlock;
    options.dropEvery = dropEvery;
    const HexImage::Layout layout = HexImage::SeededLayout({20}, 9);
    EngineFixture f;
    QVERIFY2(ReadyWithUnit(f, options, layout), qPrintable(f.Problem));
    f.Comms().ui->FastDownloadBox->setChecked(true);
    // Blocks go between ticks here, so no tick waits for the unit's answer: longer ticks keep
    // a loaded machine's slow unit from looking like a lost request.
    f.QuietMs = 10;
    f.Form1().BtnStartRunClick();
    QVERIFY(f.TickUntilStep(76, 2000));

    const sim::UnitSnapshot unit = f.Unit();
    QVERIFY2(DownloadCommands(f) == frames, DownloadCommands(f).join(", ").constData());
    QCOMPARE(f.TicksIn(66), timeouts);
    QCOMPARE(f.Engine().Block.BlockNo, 2);
    const QByteArray flash(reinterpret_cast<const char*>(unit.flash.data()),
                           qsizetype(unit.flash.size()));
    QVERIFY(flash == HexImage::Flash(layout));
    QVERIFY(f.TickUntilIdle(2000));
    QCOMPARE(f.Text("Label10"), QString("Program complete, click on <Close> button"));
}

QTEST_MAIN(TstFlashDownload)
#include "tst_flash_download.moc"
