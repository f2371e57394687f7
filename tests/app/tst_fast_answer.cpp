// "Fast download" ticked, against the simulated unit in-process: every reply of a whole upload
// is answered between ticks, once, and never before the turnaround; a reply that does not come
// still times out after the ticks of the rate's table; after its reset the unit is looked for
// early and found whenever it comes back.
#include "support/engine_fixture.h"
#include "support/hex_image.h"
#include "ui_scomm2.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const HexImage::Layout Image = HexImage::SeededLayout({20}, 5);

bool Ready(EngineFixture& f, const sim::UnitOptions& unit, int baudIndex) {
    // A list file of a few queries keeps each run short; the restore sends them back.
    f.WriteConfigList("3\r\nUFQ\r\nDFQ\r\nAMP\r\n");
    const QString image = f.Dir() + "/image.h86";
    return f.StartWithUnit(unit, baudIndex) && HexImage::WriteFile(image, Image) &&
           f.ReadyForUpload(image);
}

void TickTheFast(EngineFixture& f) {
    f.Comms().ui->FastDownloadBox->setChecked(true);
}

// Runs the event loop without a tick until `done` holds or `limitMs` have passed.
bool SpinUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

// One chunk of the unit's traffic log: its time since the unit started, and its direction.
struct LogChunk {
    double Seconds;
    bool Received;
    QByteArray Text;
};

QList<LogChunk> ReadUnitLog(const QString& path) {
    QList<LogChunk> chunks;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return chunks;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 5 || (words[3] != "rx" && words[3] != "tx"))
            continue;
        chunks.append(
            {words[2].mid(1).toDouble(), words[3] == "rx", line.mid(line.indexOf('"') + 1)});
    }
    return chunks;
}

// Of the PC's sends that followed a reply of the unit: how many the unit heard sooner than
// `boundMs` after that reply left, and how many later.
QPair<int, int> HeardAroundBound(const QList<LogChunk>& chunks, double boundMs) {
    int before = 0, after = 0;
    for (qsizetype i = 1; i < chunks.size(); ++i) {
        if (!chunks[i].Received || chunks[i - 1].Received)
            continue;
        const double ms = (chunks[i].Seconds - chunks[i - 1].Seconds) * 1000;
        (ms < boundMs ? before : after) += 1;
    }
    return {before, after};
}

// The capture entries of the steps and of the commands sent, in their order. The steps of the
// blocks are left out: between two frames the log has an entry for each tick that looked, and
// with the box no tick looks.
QList<QByteArray> StepsAndSends(const EngineFixture& f) {
    QList<QByteArray> kept;
    for (const QByteArray& line : f.CaptureLines())
        if ((line.contains("[pn]") && !line.contains("[pn]63") && !line.contains("[pn]65") &&
             !line.contains("[pn]66")) ||
            line.contains("[ot]"))
            kept << line;
    return kept;
}

// The longest wait in `step`: consecutive ticks in it after one and the same send. Two waits of
// one step can follow each other without a tick between them in another step: a restore's entry
// answered between ticks sends the next entry at once.
int LongestStay(const EngineFixture& f, int16_t step) {
    int longest = 0, run = 0, after = -1;
    for (const EngineFixture::TickRecord& tick : f.History()) {
        const bool sameWait = run > 0 && tick.CommandsBefore == after;
        run = tick.Step == step ? (sameWait ? run + 1 : 1) : 0;
        after = tick.CommandsBefore;
        longest = std::max(longest, run);
    }
    return longest;
}

// The unit's values of the list file's queries, which the restore puts back; the new firmware
// has its own defaults for the others.
std::map<std::string, std::string> ListedValues(const sim::UnitSnapshot& unit) {
    std::map<std::string, std::string> values;
    for (const char* mnemonic : {"UFQ", "DFQ", "AMP"})
        values[mnemonic] = unit.config.at(mnemonic);
    return values;
}

// Ticks at the timer's own pace until the engine is idle or `maxTicks` have run: the unit's
// silence after its reset and the turnaround are real time.
void TickInRealTime(EngineFixture& f, int maxTicks) {
    QElapsedTimer clock;
    clock.start();
    for (int tick = 1; f.Engine().StepNo != 0 && tick < maxTicks; ++tick) {
        f.Tick();
        SpinUntil([&] { return clock.elapsed() >= tick * 50; }, 1000);
    }
}

QByteArray FlashOf(const sim::UnitSnapshot& unit) {
    return QByteArray(reinterpret_cast<const char*>(unit.flash.data()),
                      qsizetype(unit.flash.size()));
}

} // namespace

class TstFastAnswer : public QObject {
    Q_OBJECT
private slots:
    void everyReplyAnsweredBetweenTicksOnce_data();
    void everyReplyAnsweredBetweenTicksOnce();
    void lostReplyTimesOutAfterTheTableTicks_data();
    void lostReplyTimesOutAfterTheTableTicks();
    void longestTurnaroundFitsTheShortestTimeout();
    void resetSearchFindsTheUnitBack_data();
    void resetSearchFindsTheUnitBack();
    void quickSearchAsksEachRateOnceARound_data();
    void quickSearchAsksEachRateOnceARound();
};

void TstFastAnswer::everyReplyAnsweredBetweenTicksOnce_data() {
    QTest::addColumn<int>("baudIndex");
    QTest::newRow("9600: the unit comes back at the rate of the upload") << 3;
    // After the reset at 9600 the unit is set to 57600 again: "SBR=" and its pause.
    QTest::newRow("57600: the final rate set after the reset") << 6;
}

// The same upload without and with the box: the unit receives the same commands and frames in
// the same order, the capture log has the same steps and sends; with the box, no tick falls
// into a wait for a reply, and every send after a reply came at least the turnaround later.
void TstFastAnswer::everyReplyAnsweredBetweenTicksOnce() {
    QFETCH(int, baudIndex);
    sim::UnitOptions unit = EngineFixture::FastUnit();
    unit.baud = QString("1200 2400 4800 9600 19200 38400 57600").split(' ')[baudIndex].toInt();

    QList<QByteArray> tickCommands, tickCapture;
    {
        EngineFixture f;
        QVERIFY2(Ready(f, unit, baudIndex), qPrintable(f.Problem));
        f.EnableCapture();
        QVERIFY(f.StartUpload());
        QCOMPARE(f.Engine().Outcome.Ending, EngineEnding::Complete);
        tickCommands = f.UnitCommands();
        tickCapture = StepsAndSends(f);
    }

    constexpr int turnaroundMs = 20;
    EngineFixture f;
    f.UnitLogPath = f.Dir() + "/unit.log";
    QVERIFY2(Ready(f, unit, baudIndex), qPrintable(f.Problem));
    const sim::UnitSnapshot before = f.Unit();
    f.EnableCapture();
    TickTheFast(f);
    f.Engine().TurnaroundMs = turnaroundMs;
    // A tick sends after a pause no sooner than a tick after the reply: here, no sooner than
    // the line has been quiet for longer than the turnaround.
    f.QuietMs = turnaroundMs + 5;
    f.Form1().BtnStartRunClick();
    // Ticks only where no reply is awaited; a wait for one must end without a tick.
    for (int ticks = 0; f.Engine().StepNo != 0 && ticks < 2000; ++ticks) {
        const int16_t waiting = f.Engine().StepNo;
        if (f.Engine().AwaitsReply())
            QVERIFY2(SpinUntil([&f] { return !f.Engine().AwaitsReply(); }, 5000),
                     qPrintable(QString("no answer between ticks in step %1").arg(waiting)));
        else
            f.Tick();
    }
    QCOMPARE(f.Engine().Outcome.Ending, EngineEnding::Complete);

    const sim::UnitSnapshot after = f.Unit();
    QCOMPARE(f.UnitCommands(), tickCommands);
    QCOMPARE(StepsAndSends(f), tickCapture);
    QVERIFY(FlashOf(after) == HexImage::Flash(Image));
    QVERIFY(ListedValues(after) == ListedValues(before));
    QVERIFY(after.factory == before.factory);

    // The log's times are taken beside the writes: a millisecond less than the turnaround.
    const QPair<int, int> heard = HeardAroundBound(ReadUnitLog(f.UnitLogPath), turnaroundMs - 1);
    QCOMPARE(heard.first, 0);
    QVERIFY2(heard.second >= tickCommands.size() - 4, qPrintable(QString::number(heard.second)));
}

void TstFastAnswer::lostReplyTimesOutAfterTheTableTicks_data() {
    QTest::addColumn<QString>("mnemonic");
    QTest::addColumn<int>("occurrence"); // among the commands of that mnemonic, from 1
    QTest::addColumn<int>("waitStep");
    QTest::addColumn<bool>("completes"); // else stopped with the time-out report
    QTest::addColumn<QString>("shown");  // Label2 at the end, when it stops
    QTest::addColumn<int>("ticks");      // the wait's time-out
    // Before the reset the port is still at the rate it was opened at, with the time-out of
    // the program's start (40 ticks); after it, at the 38 ticks of 9600.
    QTest::newRow("a configuration query, asked again") << "UFQ" << 1 << 102 << true << "" << 40;
    QTest::newRow("factory mode") << "FAC" << 1 << 45 << false
                                  << "Timed out waiting for response to enter factory mode." << 40;
    QTest::newRow("the download command")
        << "CCC" << 1 << 63 << false << "Timed out waiting for response to CCC message" << 40;
    QTest::newRow("a restored setting, sent again") << "DFQ" << 2 << 112 << true << "" << 38;
    QTest::newRow("leaving factory mode")
        << "FAC" << 3 << 149 << false << "Timed out waiting for response to exit factory mode."
        << 38;
}

void TstFastAnswer::lostReplyTimesOutAfterTheTableTicks() {
    QFETCH(QString, mnemonic);
    QFETCH(int, occurrence);
    QFETCH(int, waitStep);
    QFETCH(bool, completes);
    QFETCH(QString, shown);
    QFETCH(int, ticks);
    sim::UnitOptions unit = EngineFixture::FastUnit();
    unit.ignored[mnemonic.toStdString()] = {occurrence};
    EngineFixture f;
    QVERIFY2(Ready(f, unit, 3), qPrintable(f.Problem));
    TickTheFast(f);
    QVERIFY(f.StartUpload());
    // The unanswered wait ran all its ticks and no fewer; every other wait ended sooner.
    QCOMPARE(LongestStay(f, int16_t(waitStep)), ticks);
    if (completes) {
        QCOMPARE(f.Engine().Outcome.Ending, EngineEnding::Complete);
        QVERIFY(FlashOf(f.Unit()) == HexImage::Flash(Image));
    } else {
        QCOMPARE(f.Engine().Outcome.Ending, EngineEnding::TimedOut);
        QCOMPARE(f.Text("Label2"), shown);
    }
}

// At 57600 after the reset a wait times out after 14 ticks: the longest turnaround that
// --turnaround-ms accepts still leaves every reply answered before its wait runs out.
void TstFastAnswer::longestTurnaroundFitsTheShortestTimeout() {
    sim::UnitOptions unit = EngineFixture::FastUnit();
    unit.baud = 57600;
    EngineFixture f;
    QVERIFY2(Ready(f, unit, 6), qPrintable(f.Problem));
    const sim::UnitSnapshot before = f.Unit();
    TickTheFast(f);
    f.Engine().TurnaroundMs = StepEngine::LongestTurnaroundMs;
    f.Form1().BtnStartRunClick();
    TickInRealTime(f, 4000);
    QCOMPARE(f.Engine().Outcome.Ending, EngineEnding::Complete);
    QCOMPARE(int(f.Engine().ReplyTimeout), 14);
    const sim::UnitSnapshot after = f.Unit();
    QVERIFY(FlashOf(after) == HexImage::Flash(Image));
    QVERIFY(ListedValues(after) == ListedValues(before));
    QVERIFY(after.factory == before.factory);
    QCOMPARE(after.commandsDropped, 0);
    // Nothing was asked twice: every wait ended with its reply.
    const QList<QByteArray> commands = f.UnitCommands();
    QCOMPARE(commands.count("<0001/FAC=E "), 2);
    QCOMPARE(commands.count("<0001/UFQ?"), 1);
}

void TstFastAnswer::resetSearchFindsTheUnitBack_data() {
    QTest::addColumn<double>("resetSeconds");
    QTest::newRow("back after 0.2 s") << 0.2;
    QTest::newRow("back after 2 s, as the simulated unit by default") << 2.0;
    // Past the old fixed wait: the search then goes round the rates as without the box.
    QTest::newRow("back after 9 s") << 9.0;
}

// Ticks at the timer's own pace here, for the unit's silence is real time.
void TstFastAnswer::resetSearchFindsTheUnitBack() {
    QFETCH(double, resetSeconds);
    sim::UnitOptions unit = EngineFixture::FastUnit();
    unit.resetSeconds = resetSeconds;
    EngineFixture f;
    QVERIFY2(Ready(f, unit, 3), qPrintable(f.Problem));
    const sim::UnitSnapshot before = f.Unit();
    TickTheFast(f);
    f.Form1().BtnStartRunClick();
    QVERIFY(f.TickUntilStep(76, 2000));
    const qsizetype sentBefore = f.UnitCommands().size();
    TickInRealTime(f, 1200);
    QCOMPARE(f.Engine().Outcome.Ending, EngineEnding::Complete);
    // The search began before the old fixed wait was over.
    QCOMPARE(f.TicksIn(76), int(StepEngine::FirstResetLookTicks));

    // The unit heard nothing in its silence: its first "RET?" after the reset was answered,
    // and the search asked no more; then "RET?" at the final rate and the restore.
    const QList<QByteArray> afterReset = f.UnitCommands().mid(sentBefore);
    QVERIFY2(afterReset.size() > 3, afterReset.join(", ").constData());
    QCOMPARE(afterReset.mid(0, 3), (QList<QByteArray>{"<0001/RET?", "<0001/RET?", "<0001/FAC=E "}));
    const sim::UnitSnapshot after = f.Unit();
    QVERIFY(FlashOf(after) == HexImage::Flash(Image));
    QVERIFY(ListedValues(after) == ListedValues(before));
    QVERIFY(after.factory == before.factory);
}

void TstFastAnswer::quickSearchAsksEachRateOnceARound_data() {
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QList<int>>("round");
    QTest::newRow("upload at 9600, one of the search's own rates")
        << 3 << 9600 << QList<int>{9600, 57600};
    QTest::newRow("upload at 19200") << 4 << 19200 << QList<int>{9600, 19200, 57600};
    QTest::newRow("upload at 57600, one of the search's own rates")
        << 6 << 57600 << QList<int>{9600, 57600};
}

// Against a unit that stays silent: a round asks at each rate once, and the tick on which a
// look times out sets the next rate, so that the next look goes on the tick after.
void TstFastAnswer::quickSearchAsksEachRateOnceARound() {
    QFETCH(int, baudIndex);
    QFETCH(int, rate);
    QFETCH(QList<int>, round);
    sim::UnitOptions unit = EngineFixture::FastUnit();
    unit.baud = rate;
    unit.resetSeconds = 120; // longer than all the ticks below take
    EngineFixture f;
    QVERIFY2(Ready(f, unit, baudIndex), qPrintable(f.Problem));
    TickTheFast(f);
    f.Form1().BtnStartRunClick();
    QVERIFY(f.TickUntilStep(76, 2000));
    const qsizetype from = f.History().size();
    // All within the quick search: the old fixed wait is not over.
    f.Ticks(StepEngine::ResetWaitLength - StepEngine::FirstResetLookTicks - 10);
    const QList<EngineFixture::TickRecord> ticks = f.History().mid(from);

    const auto settling = [](int16_t step) { return step == 499 || step == 509 || step == 516; };
    const auto looking = [](int16_t step) { return step == 501 || step == 511 || step == 518; };
    QList<int> tried;
    int lookEnds = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        // The rate was set on the tick before the first tick of its pause.
        if (settling(ticks[i].Step) && !settling(ticks[i - 1].Step))
            tried << ticks[i - 1].Rate;
        if (looking(ticks[i - 1].Step) && ticks[i].Step != ticks[i - 1].Step) {
            ++lookEnds;
            QVERIFY2(settling(ticks[i].Step),
                     qPrintable(QStringLiteral("step %1 after the look of step %2")
                                    .arg(ticks[i].Step)
                                    .arg(ticks[i - 1].Step)));
        }
    }
    QVERIFY2(tried.size() >= 2 * round.size(), qPrintable(QString::number(tried.size())));
    QVERIFY(lookEnds >= tried.size() - 1);
    for (qsizetype k = 0; k < tried.size(); ++k)
        QCOMPARE(tried[k], round[k % round.size()]);
}

QTEST_MAIN(TstFastAnswer)
#include "tst_fast_answer.moc"
