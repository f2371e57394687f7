// Lost replies end to end: the real window against transceiver-sim as a process that loses
// commands. Queries and restore commands that go unanswered are sent again, so the unit ends
// with every setting it had; a setting the unit never answers is named in the final report;
// and the backup file holds what the unit held.
#include "e2e/e2e_bench.h"
#include "e2e/upload_run.h"
#include "support/hex_image.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {
const QStringList QuickReset{"--reset-seconds", "1"};

int CountContaining(const QStringList& lines, const QString& text) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&text](const QString& line) { return line.contains(text); }));
}

const HexImage::Layout Image = HexImage::SeededLayout({40}, 3); // five blocks

// Start to the report: capture on, the unit checked at 9600.
bool Upload(E2eBench& bench) {
    WindowDriver& w = *bench.Window;
    return w.ClickMain("BtnCaptureFile") && UploadRun::ReadyToUpload(bench, Image, 9600) &&
           w.StartUpload() && w.WaitForEnd(UploadRun::LimitMs);
}
} // namespace

class TstNothingLostE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void droppedRepliesCostNothing_data();
    void droppedRepliesCostNothing();
    void unansweredSettingIsNamed();
};

void TstNothingLostE2e::droppedRepliesCostNothing_data() {
    QTest::addColumn<int>("dropEvery");
    // Losses that fall on backup queries and restore commands (and on frames and the polls
    // after the reset), never on a factory mode command: a lost "FAC=" reply stops the upload
    // with its timeout report, which is what the tool does.
    QTest::newRow("every 9th command") << 9;
    QTest::newRow("every 12th command") << 12;
}

void TstNothingLostE2e::droppedRepliesCostNothing() {
    QFETCH(int, dropEvery);
    E2eBench bench(QuickReset + QStringList{"--drop-every", QString::number(dropEvery)});
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    const QJsonObject before = bench.Sim.State();
    E2E_STEP(bench, Upload(bench));
    WindowDriver& w = *bench.Window;
    QVERIFY2(w.Completed(), qPrintable("the upload ended with \"" + w.Text("Label2") + "\""));
    QCOMPARE(w.Text("Label10"), QString("Program complete, click on <Close> button"));
    QCOMPARE(w.Main<QLabel>("Label10")->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    QVERIFY2(bench.Sim.Stop(), qPrintable(bench.Sim.Diagnostics()));
    const QJsonObject after = bench.Sim.State();
    QCOMPARE(ValuesText(after, "config"), ValuesText(before, "config"));
    QCOMPARE(ValuesText(after, "factory"), ValuesText(before, "factory"));
    QCOMPARE(bench.Sim.Flash(), HexImage::Flash(Image));

    // Replies were lost, and asked for again, both before the download and after it.
    const QStringList log = UploadRun::CaptureLines(bench.Path("Capture.txt"));
    const int download = log.indexOf(QRegularExpression(".*CCC=ENTER FLASH DOWNLOAD.*"));
    QVERIFY(download > 0);
    QVERIFY(CountContaining(log.mid(0, download), "[retry]") > 0);
    QVERIFY(CountContaining(log.mid(download), "[retry]") > 0);
    QCOMPARE(CountContaining(log, "[lost]"), 0);
}

void TstNothingLostE2e::unansweredSettingIsNamed() {
    E2eBench bench(QuickReset + QStringList{"--ignore", "UAT"});
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    const QJsonObject before = bench.Sim.State();
    E2E_STEP(bench, Upload(bench));
    WindowDriver& w = *bench.Window;
    QCOMPARE(w.Text("Label10"), QString("Program complete, but not restored: UAT. Check the unit, "
                                        "then click on <Close> button"));
    QCOMPARE(w.Main<QLabel>("Label10")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(
        CountContaining(UploadRun::CaptureLines(bench.Path("Capture.txt")), "[lost]UAT not read"),
        1);

    // Everything else is back; the backup file holds every value the unit gave.
    QVERIFY2(bench.Sim.Stop(), qPrintable(bench.Sim.Diagnostics()));
    const QJsonObject after = bench.Sim.State();
    QJsonObject config = after.value("config").toObject();
    QJsonObject expected = before.value("config").toObject();
    QVERIFY(config.value("UAT") != expected.value("UAT")); // the new firmware's own value
    config.remove("UAT");
    expected.remove("UAT");
    QCOMPARE(config, expected);
    QCOMPARE(ValuesText(after, "factory"), ValuesText(before, "factory"));

    const QStringList backups = QDir(bench.Work.path()).entryList({"Backup-0001-*.txt"});
    QCOMPARE(backups.size(), 1);
    QFile file(bench.Path(backups.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QString("FAC=E "));
    QCOMPARE(lines.last(), QString("FAC=D "));
    for (auto value = expected.begin(); value != expected.end(); ++value)
        QVERIFY2(lines.contains(value.key() + "=" + value.value().toString()),
                 qPrintable(value.key()));
    const QJsonObject factory = before.value("factory").toObject();
    for (auto value = factory.begin(); value != factory.end(); ++value) {
        const QString key = value.key();
        const QString line = key.left(3) + "=" + key.mid(3) + value.value().toString();
        QVERIFY2(lines.contains(line), qPrintable(line));
    }
    QCOMPARE(lines.size(), 2 + expected.size() + factory.size());
}

QTEST_MAIN(TstNothingLostE2e)
#include "tst_nothing_lost_e2e.moc"
