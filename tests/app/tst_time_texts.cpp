// The expected and elapsed upload time texts. The test runs under a German locale so that the
// decimal separator visibly comes from the system (a comma there).
#include "app/time_texts.h"

#include <QLocale>
#include <QtTest>
#include <cmath>

namespace {

constexpr double Day = 86400.0;

// A clock that gives the listed readings one after the other.
std::function<double()> Readings(QList<double> readings) {
    return
        [readings, next = 0]() mutable { return readings.at(qMin(next++, readings.size() - 1)); };
}

} // namespace

class TestTimeTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QLocale::system().decimalPoint() != QStringLiteral(","))
            QSKIP("the German locale was not taken up; the texts would not show its separator");
    }

    void expectedTime_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QString>("number");
        // x := f * blocks / 487 * 2, k := x rounded, m := k / 2, N := m to two digits
        QTest::newRow("487 at 57600: x 1.1, k 1") << 57600 << 487 << "0,5 minutes";
        QTest::newRow("487 at 38400: k 2, singular") << 38400 << 487 << "1 minute";
        QTest::newRow("487 at 19200") << 19200 << 487 << "1 minute";
        QTest::newRow("1000 at 1200: m 20.5") << 1200 << 1000 << "21 minutes";
        QTest::newRow("300 at 9600: x 2.09, singular") << 9600 << 300 << "1 minute";
        QTest::newRow("0 blocks") << 57600 << 0 << "0 minutes";
        QTest::newRow("5000 at 1200: m 102.5") << 1200 << 5000 << "1E2 minutes";
        QTest::newRow("7305 at 57600: x exactly 16.5, k 16") << 57600 << 7305 << "8 minutes";
        QTest::newRow("487 at 9600: 1.7") << 9600 << 487 << "1,5 minutes";
        QTest::newRow("487 at 4800: 2.2") << 4800 << 487 << "2 minutes";
        QTest::newRow("487 at 1200: 10.0") << 1200 << 487 << "10 minutes";
        QTest::newRow("m 99") << 1200 << 4822 << "99 minutes";
        QTest::newRow("487 at 2400: 4.0") << 2400 << 487 << "4 minutes";
        QTest::newRow("unlisted rate: 2.0") << 115200 << 487 << "2 minutes";
        QTest::newRow("rate divided by 100: 9650 as 9600") << 9650 << 300 << "1 minute";
        QTest::newRow("m 9.5") << 1200 << 463 << "9,5 minutes";
        QTest::newRow("m 10.5 gives 11") << 1200 << 511 << "11 minutes";
        QTest::newRow("m 99.5 gives 1E2") << 1200 << 4846 << "1E2 minutes";
        QTest::newRow("m 150") << 1200 << 7305 << "1,5E2 minutes";
        QTest::newRow("m 155 gives 1.6E2") << 1200 << 7549 << "1,6E2 minutes";
        QTest::newRow("most blocks: m 673") << 1200 << 32767 << "6,7E2 minutes";
    }
    void expectedTime() {
        QFETCH(int, rate);
        QFETCH(int, blocks);
        QFETCH(QString, number);
        QCOMPARE(ExpectedTimeText(rate, int16_t(blocks)),
                 QStringLiteral("Expected time for Upload is about ") + number);
    }

    void real48_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("held");
        const double bit = std::ldexp(1.0, -39); // the last of 40 bits for values from 1 to 2
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("40 bits kept") << 1 + bit << 1 + bit;
        QTest::newRow("below a half dropped") << 1 + bit / 4 << 1.0;
        QTest::newRow("exact half up") << 1 + bit / 2 << 1 + bit;
        QTest::newRow("exact half up in magnitude") << -(1 + bit / 2) << -(1 + bit);
        QTest::newRow("above a half up") << 1 + 3 * bit / 4 << 1 + bit;
        QTest::newRow("16.5 stays") << 16.5 << 16.5;
    }
    void real48() {
        QFETCH(double, x);
        QFETCH(double, held);
        QCOMPARE(RoundToReal48(x), held);
    }

    void elapsedTime_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("first"); // seconds after the start, first reading
        QTest::addColumn<double>("second");
        QTest::addColumn<QString>("shown");
        const double noon = 0.5;
        QTest::newRow("14 min 3.4 s") << noon << 843.4 << 843.4 << "14:03 minutes";
        QTest::newRow("7 min 5 s") << noon << 425.0 << 425.0 << "07:05 minutes";
        QTest::newRow("the second reading counts") << noon << 0.01 << 843.4 << "14:03 minutes";
        QTest::newRow("under a second") << noon << 0.5 << 0.5 << "00:00 minutes";
        QTest::newRow("59:59.4") << noon << 3599.4 << 3599.4 << "59:59 minutes";
        QTest::newRow("rounded to the millisecond into the hour")
            << noon << 3599.9996 << 3599.9996 << "1:00:00 hours";
        QTest::newRow("1 h 2 min 3 s") << 0.25 << 3723.0 << 3723.0 << "1:02:03 hours";
        QTest::newRow("13 h 5 min") << 0.01 << 47100.0 << 47100.0 << "13:05:00 hours";
        QTest::newRow("from midnight") << 0.0 << 3723.5 << 3723.5 << "1:02:03 hours";
        QTest::newRow("equal") << noon << 0.0 << 0.0 << "unavailable minutes";
        QTest::newRow("midnight passed")
            << 0.99 << -0.98 * Day << -0.98 * Day << "unavailable minutes";
    }
    void elapsedTime() {
        QFETCH(double, start);
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(QString, shown);
        QCOMPARE(ElapsedTimeText(start, Readings({start + first / Day, start + second / Day})),
                 QStringLiteral("Upload time was ") + shown);
    }

    void timeOfDay() {
        const double now = TimeOfDayNow();
        QVERIFY(now >= 0 && now < 1);
        const double hundredths = now * Day * 100;
        QVERIFY(std::fabs(hundredths - std::round(hundredths)) < 1e-3);
    }
};

int main(int argc, char** argv) {
    // Read by the system locale when it is first used, so before the application exists.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QCoreApplication app(argc, argv);
    TestTimeTexts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_time_texts.moc"
