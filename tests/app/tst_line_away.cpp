// A lost line's time away as one wait: a line that flaps back and lost again without the
// engine getting any further adds up; one that got further starts a new wait.
#include "app/line_away.h"

#include <QtTest>

class TstLineAway : public QObject {
    Q_OBJECT
private slots:
    void AwayInOneWait_data();
    void AwayInOneWait();
};

void TstLineAway::AwayInOneWait_data() {
    // Each look: {ms, held (0/1), the step the engine stands at}.
    QTest::addColumn<QList<QList<int>>>("looks");
    QTest::addColumn<int>("nowMs");
    QTest::addColumn<int>("awayMs");
    QTest::newRow("never lost") << QList<QList<int>>{{0, 0, 65}, {900, 0, 65}} << 1000 << 0;
    QTest::newRow("lost once") << QList<QList<int>>{{0, 0, 65}, {100, 1, 65}} << 5100 << 5000;
    QTest::newRow("back for good") << QList<QList<int>>{{100, 1, 65}, {900, 0, 65}} << 5000 << 0;
    QTest::newRow("flapping, no further")
        << QList<QList<int>>{{0, 1, 65}, {1000, 0, 65}, {1100, 1, 65}, {2100, 0, 65}, {2200, 1, 65}}
        << 3200 << 3000;
    // Back, the block taken, the next one asked for: a new wait.
    QTest::newRow("further between the losses")
        << QList<QList<int>>{{0, 1, 65}, {1000, 0, 65}, {1050, 0, 66}, {1100, 1, 66}} << 2100
        << 1000;
    QTest::newRow("further, then flapping again")
        << QList<QList<int>>{{0, 1, 65}, {1000, 0, 66}, {1100, 1, 66}, {1600, 0, 66}, {1700, 1, 66}}
        << 2700 << 1500;
}

void TstLineAway::AwayInOneWait() {
    QFETCH(QList<QList<int>>, looks);
    QFETCH(int, nowMs);
    QFETCH(int, awayMs);
    LineAway away;
    for (const QList<int>& look : looks)
        away.Look(look[1] != 0, {look[2], 0, 0, 0, 0}, look[0]);
    QCOMPARE(int(away.AwayMs(nowMs)), awayMs);
}

QTEST_MAIN(TstLineAway)
#include "tst_line_away.moc"
