// The line failing under an upload, through the real window: a unit that hangs in the middle of
// the download, a line that goes away (the unit's process killed and its device gone, as when a
// USB adapter is pulled, and not back), and a flood of garbage and overlong lines. The program
// must keep offering the block to a hung unit, hold its step and say so for a lost line, stay
// usable and idle while it waits, never take garbage for a reply, keep its buffers within their
// sizes, and close at once when told to.
#include "app/label_colour.h"
#include "e2e/upload_run.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QtTest>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

constexpr int FrameSize = 134;
constexpr int WaitMs = 60000;

// CPU time this process has used, in seconds: the program runs in it.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// No window of the program is left on the screen, so its event loop ends.
bool AllWindowsClosed() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::none_of(windows.begin(), windows.end(),
                        [](const QWidget* window) { return window->isVisible(); });
}

// A hung unit must be let go again before it can be told to stop.
struct StoppedUnit {
    explicit StoppedUnit(qint64 pid) : Pid(pid_t(pid)) { ::kill(Pid, SIGSTOP); }
    ~StoppedUnit() { ::kill(Pid, SIGCONT); }
    StoppedUnit(const StoppedUnit&) = delete;
    StoppedUnit& operator=(const StoppedUnit&) = delete;
    pid_t Pid;
};

// The Close button ends the program at once: nothing stays shown and the log is closed.
void CloseEndsTheProgram(WindowDriver& w) {
    QVERIFY(w.ClickMain("BtnClose"));
    QVERIFY(AllWindowsClosed());
    QVERIFY(!w.P.SerialComms.CaptureEnabled);
    QVERIFY(!w.P.SerialComms.Capture().IsOpen());
}

// Garbage as a faulty line gives it: any byte at all, runs of line ends and of the framing's
// start character, replies cut short, and lines far longer than any buffer.
QByteArray Garbage(QRandomGenerator& random) {
    switch (random.bounded(6)) {
    case 0: {
        QByteArray bytes(int(random.bounded(1, 600)), '\0');
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        // Never a whole reply: the program must not find one in this.
        bytes.replace("RET=", "RET-");
        return bytes;
    }
    case 1:
        return QByteArray(int(random.bounded(1, 400)), "\r\n>"[random.bounded(3)]);
    case 2:
        return ">0001/RET=" + QByteArray(int(random.bounded(200, 3000)), 'x') + "\r\n";
    case 3:
        return QByteArray(int(random.bounded(256, 1000)), 'y') + "\r\n";
    case 4:
        return ">0001/RE";
    default:
        return QByteArray(int(random.bounded(1, 300)), '\0');
    }
}

} // namespace

class TstLineLossE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void hungUnitIsOfferedTheBlockAgain();
    void vanishedLineIsHeldAndSaid_data();
    void vanishedLineIsHeldAndSaid();
    void floodOfGarbageIsSurvived();
};

void TstLineLossE2e::hungUnitIsOfferedTheBlockAgain() {
    E2eBench bench({"--baud", "57600", "--reset-seconds", "1"});
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    WindowDriver& w = *bench.Window;
    E2E_STEP(bench, UploadRun::ReadyToUpload(bench, HexImage::SeededLayout({160}, 5), 57600));

    // Every byte of a block that the program hands to the line.
    StepEngine& engine = w.P.Form1.Engine;
    QByteArray offered;
    engine.Block.SendByte = [&offered, send = engine.Block.SendByte](uint8_t value) {
        offered.append(char(value));
        send(value);
    };
    auto* gauge = w.Main<QProgressBar>("Gauge1");
    E2E_STEP(bench, w.StartUpload());
    E2E_STEP(bench, w.WaitFor([gauge] { return gauge->value() >= 4; }, WaitMs, "the fifth block"));

    const StoppedUnit hung(bench.Sim.ProcessId());
    // A request already on its way may still be served; the block after it is the last.
    const qsizetype stoppedAt = offered.size();
    E2E_STEP(bench, w.WaitFor([&] { return offered.size() >= stoppedAt + 2 * FrameSize; }, WaitMs,
                              "the block to be offered again"));
    const QByteArray frame = offered.right(FrameSize);
    const qsizetype mark = offered.size();
    const QString progress = w.Text("Label2");
    const int blocksShown = gauge->value();
    QVERIFY2(progress.startsWith("Sending block "), qPrintable(progress));

    // The window answers the capture button while the program waits for the unit.
    E2E_STEP(bench, w.ClickMain("BtnCaptureFile"));
    QCOMPARE(w.Text("Label11"), QString("Capture file enabled"));
    E2E_STEP(bench, w.WaitFor([&] { return offered.size() >= mark + 3 * FrameSize; }, WaitMs,
                              "three more offers of the block"));
    for (qsizetype at = mark; at + FrameSize <= offered.size(); at += FrameSize)
        QVERIFY2(offered.mid(at, FrameSize) == frame, qPrintable(QString::number(at)));
    QCOMPARE(offered.size() % FrameSize, 0);
    QCOMPARE(w.Text("Label2"), progress);
    QCOMPARE(gauge->value(), blocksShown);
    QVERIFY(engine.StepNo == 65 || engine.StepNo == 66);

    CloseEndsTheProgram(w);
    const QStringList log = UploadRun::CaptureLines(bench.Path("Capture.txt"));
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.first(), QString("[start]"));
    // Each offer after a wait without an answer is step 66.
    QVERIFY2(std::count_if(log.begin(), log.end(),
                           [](const QString& line) { return line.endsWith("[pn]66"); }) >= 2,
             qPrintable(log.join('\n')));
}

void TstLineLossE2e::vanishedLineIsHeldAndSaid_data() {
    QTest::addColumn<int>("fromStep"); // the line goes once the engine is past it
    QTest::addColumn<int>("toStep");
    QTest::newRow("while the blocks go") << 65 << 66;
    // The recovery then opens the port again and again at its three rates.
    QTest::newRow("while the unit is sought after its reset") << 498 << 541;
}

void TstLineLossE2e::vanishedLineIsHeldAndSaid() {
    QFETCH(int, fromStep);
    QFETCH(int, toStep);
    E2eBench bench({"--baud", "57600", "--reset-seconds", "1"});
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    // The port is reached by a name of its own, which goes away with the line, as the device of
    // a USB adapter does when it is pulled. The name is this process's alone, so that nothing
    // else can take its place meanwhile.
    const QString adapter = bench.Path(QString("usb-adapter-%1").arg(::getpid()));
    QVERIFY(QFile::link(bench.Sim.SlavePath(), adapter));
    qputenv("UPLOAD_COM1", adapter.toLocal8Bit());
    WindowDriver& w = *bench.Window;
    E2E_STEP(bench, w.ClickMain("BtnCaptureFile"));
    E2E_STEP(bench, UploadRun::ReadyToUpload(bench, HexImage::SeededLayout({40}, 6), 57600));
    E2E_STEP(bench, w.StartUpload());
    const StepEngine& engine = w.P.Form1.Engine;
    E2E_STEP(bench, w.WaitFor(
                        [&] {
                            return engine.StepNo >= fromStep && engine.StepNo <= toStep &&
                                   w.P.Form1.Engine.Block.BlockNo >= 2;
                        },
                        WaitMs, QString("step %1").arg(fromStep)));

    QCOMPARE(::kill(pid_t(bench.Sim.ProcessId()), SIGKILL), 0);
    QVERIFY(QFile::remove(adapter));
    E2E_STEP(bench, w.WaitFor([&] { return engine.HeldForLostLine(); }, WaitMs, "the loss"));

    // Waiting for a unit that is gone costs next to nothing: a loop that spun on the dead line
    // would use the whole of these seconds.
    constexpr int IdleMs = 3000;
    const double before = CpuSeconds();
    QTest::qWait(IdleMs);
    const double used = CpuSeconds() - before;
    qInfo("%.3f s of CPU in %d ms of waiting", used, IdleMs);
    QVERIFY2(used < 0.2 * IdleMs / 1000.0, qPrintable(QString("%1 s of CPU").arg(used)));

    // Held where it was, saying why, and still usable.
    QVERIFY2(engine.StepNo >= fromStep && engine.StepNo <= toStep,
             qPrintable(QString::number(engine.StepNo)));
    QVERIFY(engine.HeldForLostLine());
    // The whole text, and its end in sight however long the device's name: a name that would
    // push it out of the line is cut in the line and whole in its tooltip.
    const QLabel* progress = w.Main<QLabel>("Label2");
    QCOMPARE(progress->toolTip().isEmpty() ? progress->text() : progress->toolTip(),
             QString("The line to the unit is lost (%1). Waiting for COM1 (%2) "
                     "to come back...")
                 .arg(w.P.SerialComms.Line.Reason(), adapter));
    QVERIFY2(progress->text().endsWith(") to come back..."), qPrintable(progress->text()));
    QCOMPARE(FontColour(w.Main<QLabel>("Label2")), ColourRed);
    QVERIFY2(w.Boxes.isEmpty(), qPrintable(w.Boxes.join(" | ")));
    E2E_STEP(bench, w.ClickMain("BtnCaptureFile"));
    QCOMPARE(w.Text("Label11"), QString("Capture file disabled"));
    E2E_STEP(bench, w.ClickMain("BtnCaptureFile"));
    QCOMPARE(w.Text("Label11"), QString("Capture file enabled"));

    // One loss logged, and nothing logged as sent after it: nothing could reach the line.
    const QStringList log = UploadRun::CaptureLines(bench.Path("Capture.txt"));
    const auto lost = std::find_if(log.begin(), log.end(),
                                   [](const QString& line) { return line.contains("[lost]"); });
    QVERIFY2(lost != log.end(), qPrintable(log.join('\n')));
    QVERIFY2(lost->contains(QString("[lost]COM1 (%1): ").arg(adapter)), qPrintable(*lost));
    QVERIFY2(std::none_of(lost, log.end(),
                          [](const QString& line) {
                              return line.contains("[ot]") || line.contains("[bl]") ||
                                     line.contains("[back]");
                          }),
             qPrintable(log.join('\n')));
    CloseEndsTheProgram(w);
}

void TstLineLossE2e::floodOfGarbageIsSurvived() {
    QTemporaryDir work;
    PtyPair line;
    QVERIFY(work.isValid() && line.IsValid());
    qputenv("UPLOAD_COM1", line.SlavePath().toLocal8Bit());
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(work.path());
    const auto restoreDir = qScopeGuard([&] { QDir::setCurrent(previousDir); });
    Program program;
    WindowDriver w(program, work.path());
    QVERIFY2(w.Failure.isEmpty(), qPrintable(w.Failure));
    TSerialComms& link = program.SerialComms;

    // The limits, looked at on every tick.
    qsizetype longestBuffer = 0;
    int mostWaiting = 0;
    QObject::connect(&program.Form1.Timer1, &QTimer::timeout, [&] {
        longestBuffer = qMax(longestBuffer, link.ReplyBuffer.size());
        mostWaiting = qMax(mostWaiting, link.Serial1.RxWaiting());
    });

    QVERIFY(w.ClickMain("BtnCaptureFile"));
    QVERIFY2(w.StartToAddressPanel(1, 57600), qPrintable(w.Failure));
    QVERIFY(w.ClickMain("BtnDefAddr"));

    // The line floods faster than it is read, for as long as the check waits and beyond.
    QRandomGenerator random(42);
    qint64 flooded = 0;
    QByteArray pending;
    const int16_t& step = program.Form1.Engine.StepNo;
    for (int round = 0, after = 2000; round < 200000 && (step != 0 || after-- > 0); ++round) {
        if (pending.isEmpty())
            pending = Garbage(random);
        const ssize_t n = ::write(line.MasterFd(), pending.constData(), size_t(pending.size()));
        if (n > 0) {
            pending.remove(0, n);
            flooded += n;
        }
        QCoreApplication::processEvents();
        if (round % 16 == 0)
            QTest::qWait(1);
    }
    QVERIFY2(step == 0, qPrintable(QString::number(step)));
    QCOMPARE(w.Text("Label14"), QString("Timed out on address 0001 at 57600 baud. Select again."));
    QVERIFY(!w.Main("ChFnBox")->isVisible());
    qInfo("%lld bytes of garbage", flooded);
    QVERIFY2(flooded > 100000, qPrintable(QString::number(flooded)));
    QVERIFY2(longestBuffer <= 255, qPrintable(QString::number(longestBuffer)));
    QVERIFY2(mostWaiting <= int(link.Serial1.RxQueueSize()),
             qPrintable(QString::number(mostWaiting)));

    // The garbage stops and the unit answers: the program finds it again within a few tries.
    QSocketNotifier heard(line.MasterFd(), QSocketNotifier::Read);
    QByteArray received;
    QObject::connect(&heard, &QSocketNotifier::activated, [&] {
        received += line.Read(0, 0);
        while (received.contains('\r')) {
            const QByteArray command = received.left(received.indexOf('\r'));
            received.remove(0, command.size() + 1);
            if (command.endsWith("<0001/RET?"))
                line.Write(">0001/RET=MERO-KOVI CTRL  2.05\r\n");
        }
    });
    for (int tries = 0; tries < 6 && !w.Main("ChFnBox")->isVisible(); ++tries) {
        QVERIFY(w.ClickMain("BtnDefAddr"));
        QVERIFY2(w.WaitForEnd(WaitMs), qPrintable(w.Failure));
    }
    QVERIFY2(w.Main("ChFnBox")->isVisible(), qPrintable(w.Text("Label14")));
    QCOMPARE(w.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
    QVERIFY2(w.Boxes.isEmpty(), qPrintable(w.Boxes.join(" | ")));

    // Every entry of the log kept to its length, whatever came in.
    CloseEndsTheProgram(w);
    QFile log(work.filePath("Capture.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> entries = log.readAll().split('\n');
    QVERIFY(entries.size() > 10);
    for (const QByteArray& entry : entries)
        QVERIFY2(entry.size() <= 256, entry.left(80).toHex().constData()); // and its CR
}

QTEST_MAIN(TstLineLossE2e)
#include "tst_line_loss_e2e.moc"
