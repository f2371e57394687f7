// A USB adapter pulled in the middle of an upload and plugged back a few seconds later, through
// the real window against transceiver-sim: its line vanishes with its device name and comes back
// under the same name on a new pseudo-terminal, the unit as it was. The window must say so in red
// while the line is gone, send nothing meanwhile, and go on to its usual report with nothing lost.
#include "e2e/upload_run.h"
#include "link/line_watch.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The capture log's step entries ("[pn]65") and its loss, in order.
struct LossTrail {
    int StepAtLoss = 0; // the last step logged before the loss
    int Lost = 0;
    int Back = 0;
    QStringList SentWhileLost; // "[ot]" and "[bl]" entries between the two
};

LossTrail ReadTrail(const QStringList& log) {
    static const QRegularExpression step(QStringLiteral("\\[pn\\](\\d+)$"));
    LossTrail trail;
    bool lost = false;
    for (const QString& line : log) {
        if (line.contains("[lost]")) {
            ++trail.Lost;
            lost = true;
        } else if (line.contains("[back]")) {
            ++trail.Back;
            lost = false;
        } else if (lost && (line.contains("[ot]") || line.contains("[bl]"))) {
            trail.SentWhileLost << line;
        } else if (!lost && trail.Lost == 0) {
            const QRegularExpressionMatch match = step.match(line);
            if (match.hasMatch())
                trail.StepAtLoss = match.captured(1).toInt();
        }
    }
    return trail;
}

bool IsLostText(const QString& text) {
    return text.startsWith("The line to the unit is lost (") && text.endsWith(") to come back...");
}

} // namespace

class TstReplugE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void uploadGoesOnOnceTheLineIsBack_data();
    void uploadGoesOnOnceTheLineIsBack();
};

void TstReplugE2e::uploadGoesOnOnceTheLineIsBack_data() {
    QTest::addColumn<QStringList>("replug");
    QTest::addColumn<int>("firstStep"); // the stretch the loss falls in
    QTest::addColumn<int>("lastStep");
    QTest::addColumn<bool>("fast"); // the "Fast download" box ticked

    // Replies: "RET?" first, then the 17 configuration queries.
    QTest::newRow("during the backup")
        << QStringList{"--replug-after-reply", "6"} << 100 << 102 << false;
    QTest::newRow("during the blocks")
        << QStringList{"--replug-after-block", "4"} << 63 << 66 << false;
    // A request that came in just before the loss is answered from the receive notification
    // only while the line is there.
    QTest::newRow("during the blocks, fast download")
        << QStringList{"--replug-after-block", "4"} << 63 << 67 << true;
    // After the reset: "RET?" at 0001, "FAC=E ", seven factory settings, then the
    // configuration: 1 + 17 + 1 + 7 + 1 ("SEND BLOCK") + 8 blocks + 1 ("RESETTING") + 1 + 1 +
    // 7 + 5 replies put the loss among the configuration's restore.
    QTest::newRow("during the restore")
        << QStringList{"--replug-after-reply", "50"} << 110 << 113 << false;
    // Every reply answered on its arrival: the command after the loss waits for the line.
    QTest::newRow("during the backup, fast download")
        << QStringList{"--replug-after-reply", "6"} << 100 << 102 << true;
    QTest::newRow("during the restore, fast download")
        << QStringList{"--replug-after-reply", "50"} << 110 << 113 << true;
}

void TstReplugE2e::uploadGoesOnOnceTheLineIsBack() {
    QFETCH(QStringList, replug);
    QFETCH(int, firstStep);
    QFETCH(int, lastStep);
    QFETCH(bool, fast);

    // The adapter's name, as /dev/ttyUSB0 would be: the unit's link.
    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    const QString adapter = devices.filePath("ttyUSB0");
    E2eBench bench(replug + QStringList{"--link", adapter, "--replug-seconds", "3", "--baud",
                                        "57600", "--reset-seconds", "1", "--new-version", "2.10"});
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    qputenv("UPLOAD_COM1", adapter.toLocal8Bit());
    const QJsonObject before = bench.Sim.State();
    WindowDriver& w = *bench.Window;
    w.FastDownload = fast;
    const HexImage::Layout image = HexImage::SeededLayout({64}, 21); // eight blocks

    // What the window showed while the line was gone, tick by tick.
    QStringList lostTexts;
    QObject::connect(&w.P.Form1.Timer1, &QTimer::timeout, [&] {
        for (const char* label : {"Label2", "Label14"})
            if (IsLostText(w.Text(label)) && !lostTexts.contains(w.Text(label)))
                lostTexts << w.Text(label);
    });

    E2E_STEP(bench, w.ClickMain("BtnCaptureFile"));
    E2E_STEP(bench, UploadRun::ReadyToUpload(bench, image, 57600));
    E2E_STEP(bench, w.StartUpload());
    E2E_STEP(bench, w.WaitForEnd(UploadRun::LimitMs));
    const QStringList log = UploadRun::CaptureLines(bench.Path("Capture.txt"));
    QVERIFY2(w.Completed(),
             qPrintable(QString("the upload ended with \"%1\" / \"%2\"\n%3")
                            .arg(w.Text("Label2"), w.Text("Label10"),
                                 log.mid(qMax(0, int(log.size()) - 30)).join('\n'))));
    QVERIFY2(w.Boxes.isEmpty(), qPrintable(w.Boxes.join(" | ")));

    // Said in red while gone, in the upload's progress line, naming the port and its device.
    QCOMPARE(lostTexts.size(), 1);
    QVERIFY2(
        lostTexts.first().endsWith(QString("Waiting for COM1 (%1) to come back...").arg(adapter)),
        qPrintable(lostTexts.first()));

    const LossTrail trail = ReadTrail(log);
    QCOMPARE(trail.Lost, 1);
    QCOMPARE(trail.Back, 1);
    QVERIFY2(trail.SentWhileLost.isEmpty(), qPrintable(trail.SentWhileLost.join('\n')));
    QVERIFY2(trail.StepAtLoss >= firstStep && trail.StepAtLoss <= lastStep,
             qPrintable(QString::number(trail.StepAtLoss)));

    QVERIFY2(bench.Sim.Stop(), qPrintable(bench.Sim.Diagnostics()));
    const QJsonObject after = bench.Sim.State();
    const QString lacks = UploadRun::WhatTheUnitLacks(bench.Sim.Flash(), image, before, after);
    QVERIFY2(lacks.isEmpty(), qPrintable(lacks));
    QCOMPARE(after.value("version").toString(), QString("2.10"));
    QCOMPARE(after.value("factory_mode").toBool(), false);
    QCOMPARE(after.value("resets").toInt(), 1);
}

QTEST_MAIN(TstReplugE2e)
#include "tst_replug_e2e.moc"
