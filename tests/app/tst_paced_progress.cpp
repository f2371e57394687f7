// The progress line and gauge of the blocks: without the box each change is shown as it comes;
// with it the line takes every text at once but is painted only every few ticks, and the gauge
// takes the latest value every few ticks, the last block's at once.
#include "app/paced_progress.h"
#include "support/paint_counter.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <QtTest>

namespace {

// A shown panel with the two, as in the run panel, each with its paints counted.
struct Panel {
    QWidget Window;
    QLabel* Line = new QLabel(&Window);
    QProgressBar* Gauge = new QProgressBar(&Window);
    PaintCounter LinePaints;
    PacedProgress Progress;

    explicit Panel(int blocks) {
        Window.resize(520, 200);
        Line->setGeometry(10, 125, 500, 38);
        Gauge->setGeometry(140, 162, 248, 33);
        Gauge->setMaximum(blocks);
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        Settle();
        Line->installEventFilter(&LinePaints);
    }
    // Lets the window paint what is pending.
    static void Settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void Show(int block, bool paced) {
        Progress.Show(*Line, *Gauge,
                      QStringLiteral("Sending block %1 of %2...").arg(block).arg(Gauge->maximum()),
                      block, paced);
    }
};

QString Text(int block, int blocks) {
    return QStringLiteral("Sending block %1 of %2...").arg(block).arg(blocks);
}

} // namespace

class TstPacedProgress : public QObject {
    Q_OBJECT

private slots:
    void withoutTheBoxEachChangeShownAsItComes();
    void pacedEveryFewTicks_data();
    void pacedEveryFewTicks();
    void lastBlockAndReleaseNotKeptWaiting();
};

void TstPacedProgress::withoutTheBoxEachChangeShownAsItComes() {
    Panel p(20);
    for (int block = 1; block <= 4; ++block) {
        p.Show(block, false);
        QCOMPARE(p.Line->text(), Text(block, 20));
        QCOMPARE(p.Gauge->value(), block);
        Panel::Settle();
        QCOMPARE(p.LinePaints.Count, block);
    }
    QVERIFY(p.Line->updatesEnabled());
}

void TstPacedProgress::pacedEveryFewTicks_data() {
    QTest::addColumn<int>("blocksPerTick");
    QTest::newRow("one block a tick") << 1;
    QTest::newRow("two blocks a tick, as at 57600") << 2;
    QTest::newRow("five blocks a tick") << 5;
}

// The text that the terminal front end reads follows every block; the window paints the line at
// the first tick and then every LineTicks ticks, and moves the gauge at the first tick and then
// every GaugeTicks ticks, each time to the latest block.
void TstPacedProgress::pacedEveryFewTicks() {
    QFETCH(int, blocksPerTick);
    constexpr int blocks = 400;
    Panel p(blocks);
    int block = 0;
    int linePaints = 0;
    int gaugeMoves = 0;
    const int ticks = 3 * PacedProgress::GaugeTicks;
    for (int tick = 1; tick <= ticks; ++tick) {
        const int paintsBefore = p.LinePaints.Count;
        const int gaugeBefore = p.Gauge->value();
        for (int i = 0; i < blocksPerTick; ++i) {
            p.Show(++block, true);
            QCOMPARE(p.Line->text(), Text(block, blocks));
            Panel::Settle();
        }
        QCOMPARE(p.LinePaints.Count, paintsBefore);
        QCOMPARE(p.Gauge->value(), gaugeBefore);

        p.Progress.Tick();
        Panel::Settle();
        const bool lineDue = (tick - 1) % PacedProgress::LineTicks == 0;
        QCOMPARE(p.LinePaints.Count, paintsBefore + (lineDue ? 1 : 0));
        linePaints += lineDue ? 1 : 0;
        if (p.Gauge->value() != gaugeBefore) {
            ++gaugeMoves;
            QCOMPARE(p.Gauge->value(), block);
            QCOMPARE((tick - 1) % PacedProgress::GaugeTicks, 0);
        }
    }
    QCOMPARE(linePaints, ticks / PacedProgress::LineTicks);
    QCOMPARE(gaugeMoves, ticks / PacedProgress::GaugeTicks);
}

void TstPacedProgress::lastBlockAndReleaseNotKeptWaiting() {
    constexpr int blocks = 6;
    Panel p(blocks);
    p.Show(1, true);
    p.Progress.Tick();
    QCOMPARE(p.Gauge->value(), 1); // the first tick is due: the gauge had not moved before
    p.Show(blocks, true);
    p.Progress.Tick();
    QCOMPARE(p.Gauge->value(), blocks);

    // When the engine stops, whatever is held back is shown at once.
    Panel::Settle();
    const int paints = p.LinePaints.Count;
    p.Show(2, true);
    Panel::Settle();
    QCOMPARE(p.LinePaints.Count, paints);
    p.Progress.Release();
    QCOMPARE(p.Gauge->value(), 2);
    QVERIFY(p.Line->updatesEnabled());
    Panel::Settle();
    QCOMPARE(p.LinePaints.Count, paints + 1);

    // A line whose updates another part of the program turned off is left so.
    p.Line->setUpdatesEnabled(false);
    p.Show(3, true);
    p.Progress.Tick();
    p.Progress.Release();
    QVERIFY(!p.Line->updatesEnabled());
    QCOMPARE(p.Line->text(), Text(3, blocks));
}

QTEST_MAIN(TstPacedProgress)
#include "tst_paced_progress.moc"
