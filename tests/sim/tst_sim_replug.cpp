// The built transceiver-sim with its line pulled as a USB adapter is (--replug-after-reply,
// --replug-after-block): the PC's open port fails after the chosen reply, the link goes, and
// the line comes back on a new pseudo-terminal with the unit as it was.
#include "pc_port.h"
#include "sim_program.h"
#include "test_frames.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kLongMs = 20000; // a hang-up or a return on a loaded machine

const QByteArray kIdentity = ">0001/RET=MERO-KOVI CTRL  2.05\r\n";

QByteArray command(const QByteArray& text) {
    return "<0001/" + text + "\r";
}

} // namespace

class TestSimReplug : public QObject {
    Q_OBJECT

private slots:
    void lineGoesAfterTheChosenReplyAndComesBack_data();
    void lineGoesAfterTheChosenReplyAndComesBack();
    void endsCleanlyWhileTheLineIsOut();
};

void TestSimReplug::lineGoesAfterTheChosenReplyAndComesBack_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("withLink");
    // What the PC sends and the replies it gets; the last reply is the one the line goes after.
    QTest::addColumn<QList<QByteArray>>("sendsBefore");
    QTest::addColumn<QList<QByteArray>>("repliesBefore");
    // Sent right after that reply, while the line is going: it must never reach the unit.
    QTest::addColumn<QByteArray>("lost");
    QTest::addColumn<int>("rateAfter");
    QTest::addColumn<QList<QByteArray>>("sendsAfter");
    QTest::addColumn<QList<QByteArray>>("repliesAfter");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("factoryMode");
    QTest::addColumn<int>("blocksReceived");

    const QByteArray frame0 = downloadFrame(0x000, blockPattern(0));
    const QByteArray frame1 = downloadFrame(0x080, blockPattern(1));
    const QByteArray frame2 = downloadFrame(0x100, blockPattern(2));
    const QByteArray download = command("CCC=ENTER FLASH DOWNLOAD PROCEDURE");

    QTest::newRow("after the first reply")
        << QStringList{"--replug-after-reply", "1"} << true << QList<QByteArray>{command("RET?")}
        << QList<QByteArray>{kIdentity} << command("SPA=0042") << 9600
        << QList<QByteArray>{command("RET?")} << QList<QByteArray>{kIdentity} << "normal" << false
        << 0;
    QTest::newRow("in factory mode")
        << QStringList{"--replug-after-reply=2"} << true
        << QList<QByteArray>{command("RET?"), command("FAC=E ")}
        << QList<QByteArray>{kIdentity, ">0001/FAC=E\r\n"} << command("SPA=0042") << 9600
        << QList<QByteArray>{command("RET?"), command("UIF=0.950")}
        << QList<QByteArray>{kIdentity, ">0001/UIF=0.950\r\n"} << "normal" << true << 0;
    QTest::newRow("at a new rate, without a link")
        << QStringList{"--replug-after-reply", "1"} << false
        << QList<QByteArray>{command("SBR=19K2")} << QList<QByteArray>{">0001/SBR=19K2\r\n"}
        << command("SBR=9600") << 19200 << QList<QByteArray>{command("RET?")}
        << QList<QByteArray>{kIdentity} << "normal" << false << 0;
    QTest::newRow("in the download, expecting the next block")
        << QStringList{"--replug-after-block", "2"} << true
        << QList<QByteArray>{command("FAC=E "), download, frame0, frame1}
        << QList<QByteArray>{">0001/FAC=E\r\n", ">0001/SEND BLOCK\r\n", ">0001/SEND\r\n",
                             ">0001/SEND\r\n"}
        << frame2 << 9600 << QList<QByteArray>{frame2} << QList<QByteArray>{">0001/SEND\r\n"}
        << "download" << true << 3;
}

void TestSimReplug::lineGoesAfterTheChosenReplyAndComesBack() {
    QFETCH(QStringList, options);
    QFETCH(bool, withLink);
    QFETCH(QList<QByteArray>, sendsBefore);
    QFETCH(QList<QByteArray>, repliesBefore);
    QFETCH(QByteArray, lost);
    QFETCH(int, rateAfter);
    QFETCH(QList<QByteArray>, sendsAfter);
    QFETCH(QList<QByteArray>, repliesAfter);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("COM1");
    const QString state = dir.filePath("state.json");
    QStringList args = options + QStringList{"--replug-seconds", "2", "--state", state};
    if (withLink) {
        args << "--link" << link;
    }
    SimProcess sim;
    QVERIFY(sim.start(args));
    const QString before = withLink ? QFileInfo(link).symLinkTarget() : sim.slave;
    QCOMPARE(before, sim.slave);

    PcPort pc(withLink ? link : sim.slave);
    QVERIFY(pc.open(9600));
    for (qsizetype i = 0; i < sendsBefore.size(); ++i) {
        QVERIFY(pc.write(sendsBefore[i]));
        if (i + 1 < sendsBefore.size()) {
            QCOMPARE(pc.readLine(), repliesBefore[i]);
        }
    }
    // The port stays open a moment for the PC to take the reply, then fails; should the test
    // have been held up past that moment, the reply may have gone with the line.
    const QByteArray last = pc.readLine();
    QVERIFY2(repliesBefore.last().startsWith(last), last.constData());
    pc.write(lost);
    QVERIFY(pc.waitForHangUp(kLongMs));
    QVERIFY(!pc.write(command("RET?")));
    if (withLink) {
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo(link).isSymLink(), kLongMs);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), kLongMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(readState(state)["replugs"].toInt(), 1, kLongMs);
    QJsonObject s = readState(state);
    QCOMPARE(s["line_pulled"].toBool(), false);
    const QString after = s["line"].toString();
    QVERIFY2(after.startsWith("/dev/pts/"), qPrintable(after));
    if (withLink) {
        QCOMPARE(QFileInfo(link).symLinkTarget(), after);
    }
    // The old port stays dead: it belonged to the pseudo-terminal that went.
    QVERIFY(!pc.write(command("RET?")));

    PcPort again(withLink ? link : after);
    QVERIFY(again.open(rateAfter));
    for (qsizetype i = 0; i < sendsAfter.size(); ++i) {
        QVERIFY(again.write(sendsAfter[i]));
        QCOMPARE(again.readLine(kLongMs), repliesAfter[i]);
    }
    const int replies = int(repliesBefore.size() + repliesAfter.size());
    QTRY_COMPARE_WITH_TIMEOUT(readState(state)["replies"].toInt(), replies, kFileMs);
    s = readState(state);
    QTEST(s["phase"].toString(), "phase");
    QTEST(s["factory_mode"].toBool(), "factoryMode");
    QTEST(s["blocks_received"].toInt(), "blocksReceived");
    QCOMPARE(s["replugs"].toInt(), 1);
    // What the PC sent while the line was going never reached the unit.
    const QStringList commands = strings(s["commands"]);
    QCOMPARE(commands.size(), sendsBefore.size() + sendsAfter.size());
    QVERIFY(!commands.contains(QString::fromLatin1(lost.chopped(1))));

    const QByteArray diagnostics = sim.process.readAllStandardError();
    QVERIFY2(
        diagnostics.contains("line pulled after reply " + QByteArray::number(repliesBefore.size())),
        diagnostics.constData());
    QVERIFY2(diagnostics.contains("line back on " + after.toLocal8Bit()), diagnostics.constData());
}

void TestSimReplug::endsCleanlyWhileTheLineIsOut() {
    QTemporaryDir dir;
    const QString link = dir.filePath("COM1");
    const QString state = dir.filePath("state.json");
    SimProcess sim;
    QVERIFY(sim.start({"--link", link, "--state", state, "--replug-after-reply", "1",
                       "--replug-seconds", "600"}));
    PcPort pc(link);
    QVERIFY(pc.open(9600));
    QVERIFY(pc.write(command("RET?")));
    QVERIFY(pc.waitForHangUp(kLongMs));
    QTRY_VERIFY_WITH_TIMEOUT(readState(state)["line_pulled"].toBool(), kFileMs);
    QCOMPARE(readState(state)["line"].toString(), QString());
    QVERIFY(!QFileInfo(link).isSymLink());

    QCOMPARE(::kill(pid_t(sim.process.processId()), SIGTERM), 0);
    QVERIFY(sim.process.waitForFinished(kStartMs));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(readState(state)["replugs"].toInt(), 0);
}

QTEST_GUILESS_MAIN(TestSimReplug)
#include "tst_sim_replug.moc"
