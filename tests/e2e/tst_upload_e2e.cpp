// Whole uploads end to end: the real window, driven by clicks through every stage, against
// transceiver-sim as a process pacing at the real line rate. Each run ends with the final report
// and a unit that holds the image where the block model puts it, has its configuration and
// factory values back, and is at its start address and rate.
#include "e2e/upload_run.h"

#include <QFile>
#include <QJsonArray>
#include <QProgressBar>
#include <QtTest>

namespace {

// The unit's seventeen configuration mnemonics, in another order than the built-in list.
constexpr const char* ListFile = "17\r\nXRF\r\nCID\r\nDSA\r\nUSA\r\nREF\r\nLFL\r\nLCW\r\nLCS\r\n"
                                 "AFR\r\nCLD\r\nDMU\r\nUMU\r\nAMP\r\nDAT\r\nUAT\r\nDFQ\r\nUFQ\r\n";
constexpr int ConfigEntries = 17;
constexpr int UploadLimitMs = 300000;

qsizetype CountEndingWith(const QStringList& lines, const QString& end) {
    return std::count_if(lines.begin(), lines.end(),
                         [&end](const QString& line) { return line.endsWith(end); });
}

// The three capture entries of each block of a one-segment image, from the flash it gives:
// block number, load address and check byte, then the two halves of its data.
QStringList BlockEntries(const QByteArray& flash, int blocks) {
    QStringList entries;
    for (int k = 0; k < blocks; ++k) {
        const QByteArray data = flash.mid(k * 128, 128);
        unsigned sum = 0;
        for (const char byte : data)
            sum += quint8(byte);
        entries << QString("[bl]%1  %2  %3")
                       .arg(k)
                       .arg(QString("%1").arg(k * 128, 5, 16, QChar('0')).toUpper())
                       .arg(QString("%1").arg(255 - sum % 256, 2, 16, QChar('0')).toUpper())
                << "[bl]" + QString::fromLatin1(data.left(64).toHex().toUpper())
                << "[bl]" + QString::fromLatin1(data.mid(64).toHex().toUpper());
    }
    return entries;
}

} // namespace

class TstUploadE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void wholeUpload_data();
    void wholeUpload();
};

void TstUploadE2e::wholeUpload_data() {
    QTest::addColumn<QStringList>("simOptions"); // the unit's start address and rate among them
    QTest::addColumn<int>("uploadBaud");
    QTest::addColumn<QString>("address"); // typed when not 0001
    QTest::addColumn<bool>("search");
    QTest::addColumn<QList<int>>("records"); // 16-byte records in each segment
    QTest::addColumn<bool>("listFile");      // "MEROCONF.TXT" in the current directory
    QTest::addColumn<bool>("captureFromStart");
    QTest::addColumn<bool>("captureMidway"); // switched on while the blocks go
    QTest::addColumn<QString>("rateCode");   // of the rate the unit ends at
    QTest::addColumn<int>("framesRefused");
    QTest::addColumn<int>("commandsLost");

    const QStringList quickReset{"--reset-seconds", "1"};
    // No list file: its chooser is cancelled, the red notice is acknowledged and the built-in
    // list is used. The capture button is pressed while the blocks are being sent.
    QTest::newRow("9600, one segment, built-in list")
        << quickReset << 9600 << "0001" << false << QList<int>{48} << false << false << true
        << "9600" << 0 << 0;
    // Found by the search at 2400, moved to 19200 for the upload and back to 2400 afterwards;
    // given its address with "SPA=" at the end.
    QTest::newRow("19200, two segments, after a search")
        << quickReset + QStringList{"--baud", "2400", "--address", "0042"} << 19200 << "0042"
        << true << QList<int>{10, 20} << true << false << false << "2400" << 0 << 0;
    // Block 3 arrives damaged once (the unit asks for it again) and the 40th command, a frame
    // (27 commands go before the first), gets no answer (the tool sends it again after its
    // wait). The next loss would be the 80th command, beyond the end of this run.
    QTest::newRow("a damaged frame and a lost reply")
        << quickReset + QStringList{"--corrupt-block", "3", "--drop-every", "40"} << 9600 << "0001"
        << false << QList<int>{128} << false << false << false << "9600" << 1 << 1;
    // After its reset the unit answers at 9600 and is returned to 19200.
    QTest::newRow("capture log on, unit at 19200")
        << quickReset + QStringList{"--baud", "19200"} << 19200 << "0001" << false << QList<int>{24}
        << true << true << false << "19K2" << 0 << 0;
}

void TstUploadE2e::wholeUpload() {
    QFETCH(QStringList, simOptions);
    QFETCH(int, uploadBaud);
    QFETCH(QString, address);
    QFETCH(bool, search);
    QFETCH(QList<int>, records);
    QFETCH(bool, listFile);
    QFETCH(bool, captureFromStart);
    QFETCH(bool, captureMidway);
    QFETCH(QString, rateCode);
    QFETCH(int, framesRefused);
    QFETCH(int, commandsLost);

    const QString oldVersion = "2.05";
    const QString newVersion = "2.10";
    E2eBench bench(simOptions +
                   QStringList{"--unit-version", oldVersion, "--new-version", newVersion});
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    const QJsonObject before = bench.Sim.State();
    WindowDriver& w = *bench.Window;

    const HexImage::Layout image = HexImage::SeededLayout(records, 7);
    QVERIFY(HexImage::WriteFile(bench.Path("UNIT.H86"), image));
    if (listFile) {
        QFile list(bench.Path("MEROCONF.TXT"));
        QVERIFY(list.open(QIODevice::WriteOnly) && list.write(ListFile) > 0);
    }
    if (captureFromStart) {
        E2E_STEP(bench, w.ClickMain("BtnCaptureFile"));
        QCOMPARE(w.Text("Label11"), QString("Capture file enabled"));
    }

    E2E_STEP(bench, w.StartToAddressPanel(1, uploadBaud));
    // The notice was shown (and checked by the driver) only without a list file; it stays on
    // the opening panel, now hidden behind the address panel.
    QCOMPARE(w.Main("GroupBox7")->isHidden(), listFile);
    if (address != "0001")
        E2E_STEP(bench, w.EnterAddress(address));
    E2E_STEP(bench, search ? w.Search() : w.UseAddressAbove());
    QCOMPARE(w.Text("Label8"),
             QString("KOVI/MERO on address: %1, software version %2").arg(address, oldVersion));
    E2E_STEP(bench, w.ChooseFile("UNIT.H86"));
    QCOMPARE(w.Text("Label15"), QString("File open, format good: UNIT.H86"));

    E2E_STEP(bench, w.StartUpload());
    if (captureMidway) {
        // The window stays usable while the engine sends blocks.
        auto* gauge = w.Main<QProgressBar>("Gauge1");
        E2E_STEP(bench, w.WaitFor([&] { return gauge->isVisible() && gauge->value() >= 1; },
                                  UploadLimitMs, "the second block"));
        E2E_STEP(bench, w.ClickMain("BtnCaptureFile"));
        QCOMPARE(w.Text("Label11"), QString("Capture file enabled"));
        QCOMPARE(w.Main<QAbstractButton>("BtnCaptureFile")->text(),
                 QString("&Disable Capture File"));
    }
    E2E_STEP(bench, w.WaitForEnd(UploadLimitMs));
    QVERIFY2(w.Completed(), qPrintable("the upload ended with \"" + w.Text("Label2") + "\""));

    QCOMPARE(w.Text("Label2"), QString("Unit at %1 baud, address %2").arg(rateCode, address));
    QCOMPARE(w.Text("Label15"),
             QString("Software has changed from %1 to %2").arg(oldVersion, newVersion));
    QVERIFY2(w.Text("Label4").startsWith("Upload time was "), qPrintable(w.Text("Label4")));
    auto* complete = w.Main<QLabel>("Label10");
    QCOMPARE(complete->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(complete->font().pointSize(), 12);
    QVERIFY(w.Text("Label8").isEmpty());
    QVERIFY(w.Text("Label12").isEmpty());
    QVERIFY2(w.Boxes.isEmpty(), qPrintable(w.Boxes.join(" | ")));

    if (captureFromStart || captureMidway) {
        E2E_STEP(bench, w.ClickMain("BtnCaptureFile")); // closes the log
        QCOMPARE(w.Text("Label11"), QString("Capture file disabled"));
    }

    QVERIFY2(bench.Sim.Stop(), qPrintable(bench.Sim.Diagnostics()));
    const QJsonObject after = bench.Sim.State();
    const QByteArray expectedFlash = HexImage::Flash(image);
    const QString difference = UploadRun::FlashDifference(bench.Sim.Flash(), expectedFlash);
    QVERIFY2(difference.isEmpty(), qPrintable("flash: " + difference));
    QCOMPARE(ValuesText(after, "config"), ValuesText(before, "config"));
    QCOMPARE(ValuesText(after, "factory"), ValuesText(before, "factory"));
    QCOMPARE(after.value("addresses").toArray(), before.value("addresses").toArray());
    QCOMPARE(after.value("baud").toInt(), before.value("baud").toInt());
    QCOMPARE(after.value("version").toString(), newVersion);
    QCOMPARE(after.value("factory_mode").toBool(), false);
    QCOMPARE(after.value("resets").toInt(), 1);
    QCOMPARE(after.value("blocks_resent").toInt(), framesRefused);
    QCOMPARE(after.value("commands_dropped").toInt(), commandsLost);

    const QStringList log = UploadRun::CaptureLines(bench.Path("Capture.txt"));
    if (captureFromStart) {
        QVERIFY(!log.isEmpty());
        QCOMPARE(log.first(), QString("[start]"));
        QVERIFY(CountEndingWith(log, "[ot]<0001/RET?[cr]") >= 1);
        const QString reply = "[in]>0001/RET=MERO-KOVI CTRL  " + oldVersion + "[cr][lf]";
        QVERIFY2(CountEndingWith(log, reply) >= 1, qPrintable(reply));
        for (int i = 1; i <= ConfigEntries; ++i) // once in the backup, once in the restore
            QVERIFY2(CountEndingWith(log, QString("[loop#]%1").arg(i)) == 2,
                     qPrintable(QString::number(i)));
        QVERIFY(CountEndingWith(log, " Factory mode enabled") >= 2);
        QVERIFY(CountEndingWith(log, " Factory mode disabled") >= 1);
        QVERIFY(CountEndingWith(log, "[co]setting comms port to 9600") >= 1);
        QVERIFY(CountEndingWith(log, QString("[co]setting comms port to %1").arg(uploadBaud)) >= 1);
        const int blocks = (records.first() + 7) / 8;
        for (const QString& entry : BlockEntries(expectedFlash, blocks))
            QVERIFY2(CountEndingWith(log, entry) >= 1, qPrintable(entry));
    } else if (captureMidway) {
        // Switched on after the download had begun: what went before is not in it, what came
        // after is.
        QVERIFY(!log.isEmpty());
        QCOMPARE(log.first(), QString("[start]"));
        QCOMPARE(CountEndingWith(log, "[ot]<0001/CCC=ENTER FLASH DOWNLOAD PROCEDURE[cr]"), 0);
        const QStringList entries = BlockEntries(expectedFlash, records.first() / 8);
        const QString lastBlock = entries.at(entries.size() - 3);
        QVERIFY2(CountEndingWith(log, lastBlock) >= 1, qPrintable(lastBlock));
        QVERIFY(CountEndingWith(log, " Factory mode disabled") >= 1);
    } else {
        QVERIFY(log.isEmpty());
    }
}

QTEST_MAIN(TstUploadE2e)
#include "tst_upload_e2e.moc"
