// Whole uploads through the real window against a unit with faults: replies lost, a frame damaged,
// junk after every reply, factory settings refused, a unit that comes back after its reset only
// at another rate or only after a long silence, and all of these at once. Every run must end
// with the final report and leave the unit as a good run would: the image in its flash, every
// configuration and factory value back, its address and rate as before, out of factory mode.
// A lost reply to the factory mode command is the exception: it stops the upload, untouched.
#include "e2e/upload_run.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

namespace {

// What the capture log says went wrong: retries, lost entries and the last lines before the end.
QString Trail(const QString& logPath) {
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no capture log)");
    const QStringList lines = QString::fromLatin1(file.readAll()).split("\r\n");
    QStringList told;
    for (const QString& line : lines)
        if (line.contains("[retry]") || line.contains("[lost]"))
            told << line;
    return (told + QStringList{"..."} + lines.mid(qMax(0, int(lines.size()) - 25))).join('\n');
}

// The factory settings the unit received (restores and their repeats after a refusal).
int FactorySets(const QJsonObject& state) {
    static const QStringList mnemonics{"EID", "UIF", "DIF", "UBA", "DBA"};
    int sets = 0;
    for (const QJsonValue command : state.value("commands").toArray()) {
        const QString text = command.toString();
        sets += text.size() > 10 && text.at(9) == '=' && mnemonics.contains(text.mid(6, 3));
    }
    return sets;
}

} // namespace

class TstFaultRunsE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void uploadSurvivesTheFault_data();
    void uploadSurvivesTheFault();
    void lostFactoryModeReplyStopsBeforeTheDownload();
};

void TstFaultRunsE2e::uploadSurvivesTheFault_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("baud"); // the unit's rate at start, and the upload's
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("dropped"); // at least this many commands lost
    QTest::addColumn<int>("resent");  // frames refused and asked for again
    QTest::addColumn<int>("factorySets");
    QTest::addColumn<bool>("fast");      // the "Fast download" box ticked
    QTest::addColumn<bool>("frameLost"); // a frame went again after the wait of ticks

    const QStringList quickReset{"--reset-seconds", "1"};
    // Seven factory settings go back after a good run.
    QTest::newRow("every 16th command lost") << quickReset + QStringList{"--drop-every", "16"}
                                             << 57600 << 120 << 3 << 0 << 7 << false << false;
    QTest::newRow("a damaged frame") << quickReset + QStringList{"--corrupt-block", "4"} << 57600
                                     << 120 << 0 << 1 << 7 << false << false;
    QTest::newRow("junk after every reply")
        << quickReset + QStringList{"--noise", "--noise-seed", "7"} << 57600 << 120 << 0 << 0 << 7
        << false << false;
    // Each refusal costs one more send of the same setting.
    QTest::newRow("factory settings refused three times")
        << quickReset + QStringList{"--refuse-factory", "3"} << 57600 << 120 << 0 << 0 << 10
        << false << false;
    // The recovery asks at 9600 and at the upload rate in vain before it tries 57600.
    QTest::newRow("back after the reset only at 57600")
        << quickReset + QStringList{"--after-reset-baud", "57600"} << 19200 << 64 << 0 << 0 << 7
        << false << false;
    QTest::newRow("back after the reset at the upload rate")
        << quickReset + QStringList{"--after-reset-baud", "upload"} << 57600 << 120 << 0 << 0 << 7
        << false << false;
    // Silent for longer than the wait after "RESETTING" and one round of the three rates.
    QTest::newRow("slow to restart")
        << QStringList{"--reset-seconds", "12"} << 57600 << 120 << 0 << 0 << 7 << false << false;
    const QStringList everything{
        "--drop-every",       "23",     "--corrupt-block", "2", "--noise", "--refuse-factory", "2",
        "--after-reset-baud", "upload", "--reset-seconds", "9"};
    QTest::newRow("all of them at once")
        << everything << 57600 << 120 << 2 << 1 << 9 << false << false;
    // Blocks answered on the request: the 30th command is the third frame, which goes again
    // after the wait; the seventh block is damaged and asked for again at once.
    QTest::newRow("fast download: a damaged frame and a lost reply")
        << quickReset + QStringList{"--drop-every", "30", "--corrupt-block", "6"} << 57600 << 120
        << 1 << 1 << 7 << true << true;
    // With the box every reply is answered on its arrival, and the unit looked for early after
    // its reset: the same faults, smaller images.
    QTest::newRow("fast download: every 16th command lost")
        << quickReset + QStringList{"--drop-every", "16"} << 57600 << 64 << 3 << 0 << 7 << true
        << false;
    QTest::newRow("fast download: junk after every reply")
        << quickReset + QStringList{"--noise", "--noise-seed", "7"} << 57600 << 64 << 0 << 0 << 7
        << true << false;
    QTest::newRow("fast download: factory settings refused three times")
        << quickReset + QStringList{"--refuse-factory", "3"} << 57600 << 64 << 0 << 0 << 10 << true
        << false;
    QTest::newRow("fast download: back after the reset only at 57600")
        << quickReset + QStringList{"--after-reset-baud", "57600"} << 19200 << 64 << 0 << 0 << 7
        << true << false;
    // Silent beyond the old fixed wait: the quick search gives way to the rounds at the
    // table's time-outs.
    QTest::newRow("fast download: slow to restart")
        << QStringList{"--reset-seconds", "9"} << 57600 << 64 << 0 << 0 << 7 << true << false;
}

void TstFaultRunsE2e::uploadSurvivesTheFault() {
    QFETCH(QStringList, faults);
    QFETCH(int, baud);
    QFETCH(int, records);
    QFETCH(int, dropped);
    QFETCH(int, resent);
    QFETCH(int, factorySets);
    QFETCH(bool, fast);
    QFETCH(bool, frameLost);

    E2eBench bench(faults + QStringList{"--baud", QString::number(baud), "--new-version", "2.10"});
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    const QJsonObject before = bench.Sim.State();
    WindowDriver& w = *bench.Window;
    w.FastDownload = fast;
    const HexImage::Layout image = HexImage::SeededLayout({records}, 11);

    // The log records the run under the faults and tells what happened when a run fails.
    E2E_STEP(bench, w.ClickMain("BtnCaptureFile"));
    E2E_STEP(bench, UploadRun::ReadyToUpload(bench, image, baud));
    E2E_STEP(bench, w.StartUpload());
    E2E_STEP(bench, w.WaitForEnd(UploadRun::LimitMs));
    QVERIFY2(w.Completed(), qPrintable(QString("the upload ended with \"%1\" / \"%2\"\n%3")
                                           .arg(w.Text("Label2"), w.Text("Label10"),
                                                Trail(bench.Path("Capture.txt")))));
    const QString rateCode =
        QString::fromLatin1(StepEngine::BaudCodeText(StepEngine::ListedBaudIndex(baud)));
    QCOMPARE(w.Text("Label2"), QString("Unit at %1 baud, address 0001").arg(rateCode));
    QCOMPARE(w.Text("Label15"), QString("Software has changed from 2.05 to 2.10"));
    QVERIFY2(w.Boxes.isEmpty(), qPrintable(w.Boxes.join(" | ")));

    QVERIFY2(bench.Sim.Stop(), qPrintable(bench.Sim.Diagnostics()));
    const QJsonObject after = bench.Sim.State();
    const QString lacks = UploadRun::WhatTheUnitLacks(bench.Sim.Flash(), image, before, after);
    QVERIFY2(lacks.isEmpty(), qPrintable(lacks));
    QCOMPARE(after.value("addresses").toArray(), QJsonArray{"0001"});
    QCOMPARE(after.value("baud").toInt(), baud);
    QCOMPARE(after.value("version").toString(), QString("2.10"));
    QCOMPARE(after.value("factory_mode").toBool(), false);
    QCOMPARE(after.value("resets").toInt(), 1);

    // The fault did happen, and as often as the row says.
    QVERIFY2(after.value("commands_dropped").toInt() >= dropped,
             qPrintable(QString::number(after.value("commands_dropped").toInt())));
    QCOMPARE(after.value("blocks_resent").toInt(), resent);
    // The lost frame was sent again after the wait, which the ticks still count.
    if (frameLost)
        QVERIFY(!UploadRun::CaptureLines(bench.Path("Capture.txt"))
                     .filter(QRegularExpression("\\[pn\\]66$"))
                     .isEmpty());
    if (dropped == 0)
        QCOMPARE(FactorySets(after), factorySets);
    else
        QVERIFY(FactorySets(after) >= factorySets);
}

// A lost reply to "FAC=E " is not a lost setting: the upload stops with its timeout report
// before anything has been written, and the unit is as it was.
void TstFaultRunsE2e::lostFactoryModeReplyStopsBeforeTheDownload() {
    // The 19th command is "FAC=E ": one RET?, seventeen queries and factory mode.
    E2eBench bench({"--drop-every", "19", "--baud", "57600"});
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    const QJsonObject before = bench.Sim.State();
    WindowDriver& w = *bench.Window;
    E2E_STEP(bench, UploadRun::ReadyToUpload(bench, HexImage::SeededLayout({40}, 11), 57600));
    E2E_STEP(bench, w.StartUpload());
    E2E_STEP(bench, w.WaitForEnd(UploadRun::LimitMs));
    QVERIFY(!w.Completed());
    QCOMPARE(w.Text("Label2"), QString("Timed out waiting for response to enter factory mode."));

    QVERIFY2(bench.Sim.Stop(), qPrintable(bench.Sim.Diagnostics()));
    const QJsonObject after = bench.Sim.State();
    QCOMPARE(after.value("version").toString(), QString("2.05"));
    QCOMPARE(after.value("resets").toInt(), 0);
    QCOMPARE(after.value("blocks_received").toInt(), 0);
    QCOMPARE(after.value("factory_mode").toBool(), false);
    QCOMPARE(ValuesText(after, "config"), ValuesText(before, "config"));
    QCOMPARE(ValuesText(after, "factory"), ValuesText(before, "factory"));
}

QTEST_MAIN(TstFaultRunsE2e)
#include "tst_fault_runs_e2e.moc"
