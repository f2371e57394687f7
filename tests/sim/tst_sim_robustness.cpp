// What a real line does to the unit: a PC that closes and reopens the port, garbage,
// lost commands, junk between replies, a unit that never answers, and the real pace of
// the line.
#include "test_frames.h"
#include "unit_on_pty.h"

#include <QRandomGenerator>
#include <QSerialPort>
#include <QThread>
#include <QtTest>

namespace {

// How long a test listens before it takes silence as the result. A reply slower than this would
// pass for no reply, and each expected silence costs the test this long.
constexpr int kQuietMs = 400;
const QByteArray kRet = ">0001/RET=MERO-KOVI CTRL  2.05\r\n";

// The same bytes for the same size, so that a failure can be repeated.
QByteArray randomBytes(int size) {
    // The size is the seed, so the 1000, 16384 and 65536 byte bursts are each repeatable but
    // differ from one another.
    QRandomGenerator random{quint32(size)};
    QByteArray bytes(size, '\0');
    for (auto& b : bytes) {
        // The bound is exclusive, giving 0 to 255, so start characters and line ends can turn up
        // in the noise too.
        b = char(random.bounded(256));
    }
    return bytes;
}

} // namespace

// Each test, and each data row of garbageBurst, builds its own UnitOnPty, so a changed rate,
// address or factory mode does not carry over to the next one.
class TestSimRobustness : public QObject {
    Q_OBJECT

private slots:
    void portClosedAndReopenedRepeatedly();
    void portClosedWhileReplyIsUnderway();
    void serialPortOfQt();
    void garbageBurst_data();
    void garbageBurst();
    void garbageDuringDownload();
    void everyNthCommandIsLost();
    void ignoredCommands();
    void junkBetweenReplies();
    void silentUnit();
    void pacedLine();
};

void TestSimRobustness::portClosedAndReopenedRepeatedly() {
    UnitOnPty unit;
    for (int round = 0; round < 25; ++round) {
        // As the tool's rate search does: every other time the wrong rate.
        const int rate = round % 2 == 0 ? 9600 : 57600;
        QVERIFY(unit.pc.open(rate));
        if (rate == 9600) {
            // The whole reply is compared, so anything left over from the wrong-rate round before
            // it would show here.
            QCOMPARE(unit.pc.command("0001", "RET?"), kRet);
        } else {
            // Waits for an answer as the tool would; the unit hears only noise.
            unit.pc.write("<0001/RET?\r");
            QVERIFY(!unit.pc.readFor(100).contains("RET"));
        }
        unit.pc.close();
        if (round % 5 == 0) {
            QThread::msleep(50); // the port stays closed a while
        }
    }
    // Round 24 was an even one and ended at 9600; this last open checks that the unit still
    // answers after all 25 rounds.
    QVERIFY(unit.pc.open(9600));
    QCOMPARE(unit.pc.command("0001", "RET?"), kRet);
}

void TestSimRobustness::portClosedWhileReplyIsUnderway() {
    UnitOnPty unit({}, true); // paced: a reply takes about 30 ms at 9600
    for (int round = 0; round < 5; ++round) {
        QVERIFY(unit.pc.open(9600));
        unit.pc.write("<0001/CID?\r");
        // About half of the 30 ms reply, so the port closes with the rest of it still to come.
        QThread::msleep(15);
        unit.pc.close();
    }
    // The tail of the last reply may still come in, as on a real line.
    QVERIFY(unit.pc.open(9600));
    unit.pc.write("<0001/UAT?\r");
    // Reading up to the expected text and checking only the end lets a leftover piece of the CID
    // reply come first without failing the test.
    const QByteArray got = unit.pc.readUntil(">0001/UAT=06\r\n");
    QVERIFY2(got.endsWith(">0001/UAT=06\r\n"), got.constData());
}

void TestSimRobustness::serialPortOfQt() {
    UnitOnPty unit;
    QSerialPort port(QString::fromStdString(unit.pty.slavePath()));
    // Each wrong rate is followed by 9600 again, which shows that the unit recovers from a command
    // it could not read.
    for (const int rate : {9600, 19200, 9600, 2400, 9600}) {
        port.setBaudRate(rate);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        port.write("<0001/RET?\r");
        QByteArray got;
        if (rate == 9600) {
            // A reply may arrive in pieces, so they are gathered until the line end, or until 5
            // seconds pass with nothing new.
            while (!got.contains('\n') && port.waitForReadyRead(5000)) {
                got += port.readAll();
            }
            QCOMPARE(got, kRet);
        } else {
            // QSerialPort buffers writes and no event loop runs here, so without this wait the
            // command could still be unsent during the sleep and the silence would prove nothing.
            port.waitForBytesWritten(1000);
            QThread::msleep(kQuietMs);
            // Moves bytes that arrived during the sleep into the port's buffer for readAll. The
            // result is ignored because a timeout is the expected case.
            port.waitForReadyRead(10);
            got = port.readAll();
            QVERIFY2(!got.contains("RET"), got.constData());
        }
        port.close();
    }
}

void TestSimRobustness::garbageBurst_data() {
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<int>("rate");
    QTest::newRow("random bytes") << randomBytes(64 * 1024) << 9600;
    QTest::newRow("random bytes at another rate") << randomBytes(16 * 1024) << 2400;
    QTest::newRow("start characters") << QByteArray(5000, '<') << 9600;
    QTest::newRow("line ends") << QByteArray("\r\n\r\r\n\n").repeated(2000) << 9600;
    QTest::newRow("overlong command") << "<0001/UFQ=" + QByteArray(2000, '9') + "\r" << 9600;
    // No carriage return occurs in this row and it ends on a start character, so the RET? sent
    // afterwards follows an unfinished command.
    QTest::newRow("half commands")
        << QByteArray("<0001/SB<0001/SPA=<0000/SP<").repeated(300) << 9600;
    QTest::newRow("zero bytes") << QByteArray(3000, '\0') << 9600;
}

void TestSimRobustness::garbageBurst() {
    QFETCH(QByteArray, garbage);
    QFETCH(int, rate);
    UnitOnPty unit;
    QVERIFY(unit.pc.open(rate));
    unit.pc.write(garbage);
    unit.pc.readFor(kQuietMs); // whatever refusals it provoked
    QVERIFY(unit.pc.reopen(9600));
    QCOMPARE(unit.pc.command("0001", "RET?"), kRet);
    const auto s = unit.server.snapshot();
    // The address, rate and frequency must be untouched: no fragment of the garbage, such as the
    // overlong UFQ= or the cut-off SPA=, may have been carried out.
    QCOMPARE(s.addresses, std::vector<std::string>{"0001"});
    QCOMPARE(s.baud, 9600);
    QCOMPARE(s.config.at("UFQ"), std::string("451.2500"));
}

void TestSimRobustness::garbageDuringDownload() {
    UnitOnPty unit;
    QVERIFY(unit.pc.open(9600));
    QCOMPARE(unit.pc.command("0001", "FAC=E "), QByteArray(">0001/FAC=E\r\n"));
    QCOMPARE(unit.pc.command("0001", "CCC=ENTER FLASH DOWNLOAD PROCEDURE"),
             QByteArray(">0001/SEND BLOCK\r\n"));
    unit.pc.write(randomBytes(1000));
    const QByteArray asked = unit.pc.readUntil("RESEND\r\n");
    QVERIFY2(asked.endsWith(">0001/RESEND\r\n"), asked.constData());
    // One burst may draw more than one refusal; the rest are read away here so that the next line
    // read answers the good frame.
    unit.pc.readFor(kQuietMs);
    unit.pc.write(downloadFrame(0, blockPattern(0)));
    QCOMPARE(unit.pc.readLine(), QByteArray(">0001/SEND\r\n"));
}

void TestSimRobustness::everyNthCommandIsLost() {
    sim::UnitOptions options;
    options.dropEvery = 3;
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    const QList<QByteArray> commands{"UFQ?", "DFQ?", "UAT?", "DAT?", "AMP?", "UMU?", "DMU?"};
    QList<bool> answered;
    for (const auto& c : commands) {
        answered << unit.pc.command("0001", c, kQuietMs).startsWith(">0001/" + c.left(3) + "=");
    }
    // With dropEvery at 3, the third and sixth of the seven commands, UAT? and UMU?, are lost.
    // That gives two dropped, and the command list holds only the other five.
    QCOMPARE(answered, (QList<bool>{true, true, false, true, true, false, true}));
    const auto s = unit.server.snapshot();
    QCOMPARE(s.commandsDropped, 2);
    QCOMPARE(s.commands, (std::vector<std::string>{"<0001/UFQ?", "<0001/DFQ?", "<0001/DAT?",
                                                   "<0001/AMP?", "<0001/DMU?"}));
}

void TestSimRobustness::ignoredCommands() {
    sim::UnitOptions options;
    // The numbers count UFQ commands of either kind: the first UFQ? is answered, UFQ=455.0000 and
    // the next UFQ? are second and third and get nothing, and the fourth is answered with the old
    // value.
    options.ignored["UFQ"] = {2, 3};
    options.ignored["FAC"] = {};
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    QCOMPARE(unit.pc.command("0001", "UFQ?"), QByteArray(">0001/UFQ=451.2500\r\n"));
    QCOMPARE(unit.pc.command("0001", "UFQ=455.0000", kQuietMs), QByteArray());
    QCOMPARE(unit.pc.command("0001", "UFQ?", kQuietMs), QByteArray());
    QCOMPARE(unit.pc.command("0001", "UFQ?"), QByteArray(">0001/UFQ=451.2500\r\n"));
    QCOMPARE(unit.pc.command("0001", "FAC=E ", kQuietMs), QByteArray());
    // Other commands go on as usual; the ignored ones were heard, not carried out.
    QCOMPARE(unit.pc.command("0001", "DFQ?"), QByteArray(">0001/DFQ=461.2500\r\n"));
    const auto s = unit.server.snapshot();
    QVERIFY(!s.factoryMode);
    // Ignored commands are listed, unlike dropped ones: four UFQ, one FAC and one DFQ make six.
    QCOMPARE(s.commands.size(), std::size_t(6));
    QCOMPARE(s.config.at("UFQ"), std::string("451.2500"));
}

void TestSimRobustness::junkBetweenReplies() {
    sim::UnitOptions options;
    options.noise = true;
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    const QList<QByteArray> replies{kRet, ">0001/UFQ=451.2500\r\n", ">0001/FAC=E\r\n",
                                    ">0001/EID=MK3-4410\r\n", ">0001/XYZ?\r\n"};
    const QList<QByteArray> commands{"RET?", "UFQ?", "FAC=E ", "EID?M", "XYZ?"};
    for (int i = 0; i < commands.size(); ++i) {
        unit.pc.write("<0001/" + commands[i] + "\r");
        // The junk leaves with the reply, in the same write: it is there when the reply is.
        QByteArray got = unit.pc.readUntil(replies[i], 20000);
        got += unit.pc.readFor(100);
        // The reply must come first, so junk left unread from the previous command would fail
        // here.
        QVERIFY2(got.startsWith(replies[i]), got.constData());
        const QByteArray junk = got.mid(replies[i].size());
        QVERIFY2(!junk.isEmpty(), commands[i].constData());
        // Nothing in it that a PC could take for a reply or a refusal.
        for (const char c : junk) {
            // The length of 7 is given explicitly because the set ends in a zero byte, which would
            // otherwise be taken as the terminator and left out.
            QVERIFY2(!QByteArray(">#?=\r\n\0", 7).contains(c) && !(c >= 'A' && c <= 'Z'),
                     junk.constData());
        }
    }
}

void TestSimRobustness::silentUnit() {
    sim::UnitOptions options;
    options.silent = true;
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    // Apart from RET?, each command would leave a trace if carried out: a new rate, a new address
    // or factory mode. The checks below look for those three.
    unit.pc.write("<0001/RET?\r<0001/SBR=57K6\r<0000/SPA=0042\r<0001/FAC=E \r");
    QCOMPARE(unit.pc.readFor(kQuietMs), QByteArray());
    const auto s = unit.server.snapshot();
    QCOMPARE(s.commands.size(), std::size_t(4)); // heard, not acted on
    QCOMPARE(s.baud, 9600);
    QCOMPARE(s.addresses, std::vector<std::string>{"0001"});
    QVERIFY(!s.factoryMode);
}

void TestSimRobustness::pacedLine() {
    UnitOnPty unit({}, true);
    QVERIFY(unit.pc.open(9600));
    QCOMPARE(unit.pc.command("0001", "SBR=57K6"), QByteArray(">0001/SBR=57K6\r\n"));
    // The port changes rate only once the SBR reply has been read in full at the old one.
    QVERIFY(unit.pc.reopen(57600));
    QThread::msleep(50); // as the tool pauses after a rate change
    QCOMPARE(unit.pc.command("0001", "RET?"), kRet);
    QCOMPARE(unit.pc.command("0001", "FAC=E "), QByteArray(">0001/FAC=E\r\n"));
    QCOMPARE(unit.pc.command("0001", "CCC=ENTER FLASH DOWNLOAD PROCEDURE"),
             QByteArray(">0001/SEND BLOCK\r\n"));
    for (int block = 0; block < 8; ++block) {
        // Blocks are 128 bytes apart, so the addresses run from 0 to 896, and each frame waits for
        // the SEND that answers the one before.
        unit.pc.write(downloadFrame(quint32(block) * 128, blockPattern(block)));
        QCOMPARE(unit.pc.readLine(), QByteArray(">0001/SEND\r\n"));
    }
    const auto s = unit.server.snapshot();
    QCOMPARE(s.blocksReceived, 8);
    QCOMPARE(s.blocksResent, 0);
}

QTEST_GUILESS_MAIN(TestSimRobustness)
#include "tst_sim_robustness.moc"
