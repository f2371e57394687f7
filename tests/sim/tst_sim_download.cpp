// The flash download from the PC's side: "SEND BLOCK", frames answered "SEND" or
// "RESEND", "UPLOAD DONE" and "RESETTING", and the unit that comes back after its reset.
#include "test_frames.h"
#include "unit_on_pty.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// How long a test listens before it takes the unit as silent. It has to be well above the time of
// a normal reply and below the 2 s reset in silentWhileResetting.
constexpr int kQuietMs = 400;
const QByteArray kFlashCommand = "CCC=ENTER FLASH DOWNLOAD PROCEDURE";

// Switches factory mode on and then sends the start command. The order counts, and the second
// command is not sent if the first gets another reply. The space after E is sent but does not come
// back in the reply.
bool enterDownload(PcPort& pc, const QByteArray& address) {
    return pc.command(address, "FAC=E ") == ">" + address + "/FAC=E\r\n" &&
           pc.command(address, kFlashCommand) == ">" + address + "/SEND BLOCK\r\n";
}

// Asks "RET?" again and again, as the tool does after the reset; the reply line or empty.
QByteArray waitForUnit(PcPort& pc, const QByteArray& address, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    // Each try waits up to 300 ms for its line, so the last one may run a little past timeoutMs.
    while (clock.elapsed() < timeoutMs) {
        QByteArray line = pc.command(address, "RET?", 300);
        // Looks anywhere in the line, so that stray bytes ahead of the reply do not hide it.
        if (line.contains("RET=")) {
            return line;
        }
    }
    return {};
}

// The bytes are copied, so the result stays valid when the snapshot passed in was a temporary.
QByteArray flashOf(const sim::UnitSnapshot& s) {
    return QByteArray(reinterpret_cast<const char*>(s.flash.data()), qsizetype(s.flash.size()));
}

} // namespace

// Each test sets up its own unit on a pseudo-terminal, plays the PC through unit.pc, and compares
// both the reply lines and what unit.server reports in a snapshot: flash, counters, addresses,
// rate and recorded commands.
class TestSimDownload : public QObject {
    Q_OBJECT

private slots:
    void wholeUploadAndReset();
    void silentWhileResetting();
    void badFrameIsAskedAgain_data();
    void badFrameIsAskedAgain();
    void blockReceivedAgainIsTakenAgain();
    void rateAfterReset_data();
    void rateAfterReset();
    void cutOffDownloadStartsAgain_data();
    void cutOffDownloadStartsAgain();
};

void TestSimDownload::wholeUploadAndReset() {
    sim::UnitOptions options;
    options.address = "0042";
    options.baud = 19200;
    options.afterResetBaud = 9600;
    options.resetSeconds = 0.2;
    UnitOnPty unit(options);
    // Taken before the UFQ command below, so the comparison after the reset is with the values the
    // unit came up with.
    const auto before = unit.server.snapshot();
    QVERIFY(unit.pc.open(19200));
    QCOMPARE(unit.pc.command("0042", "UFQ=455.0000"), QByteArray(">0042/UFQ=455.0000\r\n"));
    QVERIFY(enterDownload(unit.pc, "0042"));

    // Starts as a fully erased flash, so that a write to a block that was not sent would show as
    // well.
    QByteArray expected(qsizetype{128} * 1024, char(0xFF));
    // Block 512 lies at 512 * 128 = 0x10000, the first address that needs the fifth hex digit, so
    // the blocks fall on both sides of the 64 KiB border.
    for (const int block : {0, 1, 2, 3, 512, 513}) {
        const QByteArray data = blockPattern(block);
        unit.pc.write(downloadFrame(quint32(block) * 128, data));
        QCOMPARE(unit.pc.readLine(), QByteArray(">0042/SEND\r\n"));
        expected.replace(qsizetype{block} * 128, 128, data);
    }
    unit.pc.write("UPLOAD DONE\r");
    QCOMPARE(unit.pc.readLine(), QByteArray(">0042/RESETTING\r\n"));

    // The unit comes back at afterResetBaud, and at the address 0001 instead of 0042, so the PC
    // has to change both to find it.
    QVERIFY(unit.pc.reopen(9600));
    const QByteArray ret = waitForUnit(unit.pc, "0001");
    QCOMPARE(ret, QByteArray(">0001/RET=MERO-KOVI CTRL  2.07\r\n"));
    // Fixes the column of the version: 6 characters of address, 4 of "RET=", and 16 of name and
    // spaces come before it.
    QCOMPARE(ret.mid(26, 4), QByteArray("2.07"));
    // Until it is given one address again, it also answers at the one it had.
    QCOMPARE(unit.pc.command("0042", "RET?"), QByteArray(">0042/RET=MERO-KOVI CTRL  2.07\r\n"));
    // The reset has also ended the factory mode that enterDownload switched on.
    QCOMPARE(unit.pc.command("0042", "FAC?"), QByteArray(">0042/FAC=D\r\n"));

    const auto after = unit.server.snapshot();
    QCOMPARE(flashOf(after), expected);
    QCOMPARE(after.blocksReceived, 6);
    QCOMPARE(after.blocksResent, 0);
    QCOMPARE(after.resets, 1);
    QCOMPARE(after.version, std::string("2.07"));
    QCOMPARE(after.baud, 9600);
    // Every value is back at a default that differs from what the unit held, so that a
    // restore by the tool shows.
    QCOMPARE(after.config.size(), before.config.size());
    // The sizes are equal and at() throws on a missing key, so this also proves that the same keys
    // are there before and after.
    for (const auto& [key, value] : before.config) {
        QVERIFY2(after.config.at(key) != value, key.c_str());
    }
    QCOMPARE(after.factory.size(), before.factory.size());
    for (const auto& [key, value] : before.factory) {
        QVERIFY2(after.factory.at(key) != value, key.c_str());
    }

    // Setting one address drops the other, so 0001 must then stay silent.
    QCOMPARE(unit.pc.command("0001", "SPA=0042"), QByteArray(">0001/SPA=0042\r\n"));
    unit.pc.write("<0001/RET?\r");
    QCOMPARE(unit.pc.readFor(kQuietMs), QByteArray());
    QCOMPARE(unit.server.snapshot().addresses, std::vector<std::string>{"0042"});
}

void TestSimDownload::silentWhileResetting() {
    sim::UnitOptions options;
    // Far longer than kQuietMs, so that the listening below falls wholly within the reset.
    options.resetSeconds = 2.0;
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    QVERIFY(enterDownload(unit.pc, "0001"));
    unit.pc.write("UPLOAD DONE\r");
    QCOMPARE(unit.pc.readLine(), QByteArray(">0001/RESETTING\r\n"));
    unit.pc.write("<0001/UFQ?\r");
    QCOMPARE(unit.pc.readFor(kQuietMs), QByteArray());
    QVERIFY(!waitForUnit(unit.pc, "0001").isEmpty());
    // What came during the silence was never taken.
    const auto commands = unit.server.snapshot().commands;
    // Entries 0 and 1 are the two commands of enterDownload.
    QCOMPARE(commands.at(2), std::string("UPLOAD DONE"));
    QVERIFY(std::find(commands.begin(), commands.end(), "<0001/UFQ?") == commands.end());
}

// Each row is a first transmission that must be answered with RESEND. In a frame, bytes 0 to 4 are
// the address, 5 to 132 the data, and 133 the checksum.
void TestSimDownload::badFrameIsAskedAgain_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("corruptBlock"); // -1: none
    QTest::addColumn<QByteArray>("recorded");

    const QByteArray good = downloadFrame(0x80, blockPattern(1));
    QByteArray badSum = good;
    badSum[133] = char(badSum[133] ^ 0x10);
    QTest::newRow("checksum") << badSum << -1 << QByteArray("frame 00080 refused");
    QByteArray badData = good;
    badData[5] = char(badData[5] + 1);
    QTest::newRow("data byte") << badData << -1 << QByteArray("frame 00080 refused");
    QByteArray lower = downloadFrame(0x1A00, blockPattern(1));
    lower[3] = 'a';
    QTest::newRow("address in lower case") << lower << -1 << QByteArray("frame 01Aa0 refused");
    // 0x90 is 144, no multiple of 128. The checksum covers the data only and is right here, so the
    // address alone is at fault.
    QTest::newRow("address not a block start")
        << downloadFrame(0x90, blockPattern(1)) << -1 << QByteArray("frame 00090 refused");
    // The frame leaves the PC whole; the unit's corruptBlock option spoils it on arrival, and the
    // same frame sent again must then be taken.
    QTest::newRow("damaged on the line, first time only")
        << good << 1 << QByteArray("frame 00080 refused");
    // Half of the 134 bytes. No whole frame arrives, so the empty third column leaves the record
    // unchecked.
    QTest::newRow("cut short") << good.left(67) << -1 << QByteArray();
    // The unit counts off 134 bytes from the x, so the address field reads "x0008" and the real
    // checksum byte is left over.
    QTest::newRow("a byte too many") << "x" + good << -1 << QByteArray("frame x0008 refused");
}

void TestSimDownload::badFrameIsAskedAgain() {
    QFETCH(QByteArray, first);
    QFETCH(int, corruptBlock);
    QFETCH(QByteArray, recorded);
    sim::UnitOptions options;
    if (corruptBlock >= 0) {
        options.corruptBlock = corruptBlock;
    }
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    QVERIFY(enterDownload(unit.pc, "0001"));

    unit.pc.write(first);
    QCOMPARE(unit.pc.readLine(), QByteArray(">0001/RESEND\r\n"));
    const QByteArray good = downloadFrame(0x80, blockPattern(1));
    unit.pc.write(good);
    QCOMPARE(unit.pc.readLine(), QByteArray(">0001/SEND\r\n"));

    const auto s = unit.server.snapshot();
    QCOMPARE(s.blocksResent, 1);
    QCOMPARE(s.blocksReceived, 1);
    QCOMPARE(flashOf(s).mid(0x80, 128), blockPattern(1));
    // Block 0 was not sent and must still be erased: a refused frame leaves nothing behind.
    QCOMPARE(flashOf(s).left(0x80), QByteArray(0x80, char(0xFF)));
    QCOMPARE(s.commands.back(), std::string("frame 00080"));
    if (!recorded.isEmpty()) {
        // The good frame is the last entry, so the refused one is next to last.
        QCOMPARE(QByteArray::fromStdString(s.commands.at(s.commands.size() - 2)), recorded);
    }
}

// The same frame twice counts as two blocks received and none resent, since only a refused frame
// raises blocksResent.
void TestSimDownload::blockReceivedAgainIsTakenAgain() {
    UnitOnPty unit;
    QVERIFY(unit.pc.open(9600));
    QVERIFY(enterDownload(unit.pc, "0001"));
    const QByteArray frame = downloadFrame(0x100, blockPattern(2));
    for (int i = 0; i < 2; ++i) {
        unit.pc.write(frame);
        QCOMPARE(unit.pc.readLine(), QByteArray(">0001/SEND\r\n"));
    }
    QCOMPARE(unit.server.snapshot().blocksReceived, 2);
    QCOMPARE(unit.server.snapshot().blocksResent, 0);
}

void TestSimDownload::rateAfterReset_data() {
    QTest::addColumn<int>("uploadRate");
    QTest::addColumn<int>("afterReset"); // 0: the rate of the download
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("other"); // a rate it must not answer at then
    QTest::newRow("9600 after an upload at 19200") << 19200 << 9600 << 9600 << 19200;
    QTest::newRow("the upload rate, 38400") << 38400 << 0 << 38400 << 9600;
    QTest::newRow("57600 after an upload at 9600") << 9600 << 57600 << 57600 << 9600;
}

void TestSimDownload::rateAfterReset() {
    QFETCH(int, uploadRate);
    QFETCH(int, afterReset);
    QFETCH(int, expected);
    QFETCH(int, other);
    sim::UnitOptions options;
    options.baud = uploadRate;
    // With 0 in the row, afterResetBaud is set to 9600, which is the "other" rate of that row, so
    // a unit that wrongly used it would be heard.
    options.afterResetAtUploadRate = afterReset == 0;
    options.afterResetBaud = afterReset == 0 ? 9600 : afterReset;
    // No silence after the reset, so that a missing reply at the other rate is due to the rate and
    // not to a unit still resetting.
    options.resetSeconds = 0;
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(uploadRate));
    QVERIFY(enterDownload(unit.pc, "0001"));
    unit.pc.write("UPLOAD DONE\r");
    QCOMPARE(unit.pc.readLine(), QByteArray(">0001/RESETTING\r\n"));

    QVERIFY(unit.pc.reopen(other));
    unit.pc.write("<0001/RET?\r");
    const QByteArray atOther = unit.pc.readFor(kQuietMs);
    // Bytes garbled by the wrong rate are let pass; only a readable reply fails the test.
    QVERIFY2(!atOther.contains("RET"), atOther.constData());
    QVERIFY(unit.pc.reopen(expected));
    QCOMPARE(waitForUnit(unit.pc, "0001"), QByteArray(">0001/RET=MERO-KOVI CTRL  2.07\r\n"));
    QCOMPARE(unit.server.snapshot().baud, expected);
}

QTEST_GUILESS_MAIN(TestSimDownload)
#include "tst_sim_download.moc"

void TestSimDownload::cutOffDownloadStartsAgain_data() {
    QTest::addColumn<QByteArray>("heard"); // what a PC sends to a unit it takes to be running
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("a query") << QByteArray("<0042/RET?\r") << QByteArray(">0042/RESEND\r\n");
    QTest::newRow("leaving factory mode")
        << QByteArray("<0042/FAC=D \r") << QByteArray(">0042/RESEND\r\n");
    // Only the unit's own address starts it again; another unit's is not its business.
    QTest::newRow("the start command to another address")
        << QByteArray("<0007/" + kFlashCommand + "\r") << QByteArray();
    // Only the full text starts the download again; a part of it is answered like the query above.
    QTest::newRow("the start command cut short")
        << QByteArray("<0042/CCC=ENTER FLASH\r") << QByteArray(">0042/RESEND\r\n");
}

void TestSimDownload::cutOffDownloadStartsAgain() {
    QFETCH(QByteArray, heard);
    QFETCH(QByteArray, answer);
    sim::UnitOptions options;
    options.address = "0042";
    options.baud = 19200;
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(19200));
    QVERIFY(enterDownload(unit.pc, "0042"));
    for (const int block : {0, 1, 2}) {
        unit.pc.write(downloadFrame(quint32(block) * 128, blockPattern(block)));
        QCOMPARE(unit.pc.readLine(), QByteArray(">0042/SEND\r\n"));
    }
    // The PC is gone; a new one talks to the unit as to a running one. The boot loader stays
    // in its download: with the flash erased there is nothing else to run.
    unit.pc.write(heard);
    // For the row without an answer, readFor ends after kQuietMs, where readLine would wait out
    // its 5 s.
    QCOMPARE(answer.isEmpty() ? unit.pc.readFor(kQuietMs) : unit.pc.readLine(), answer);
    QCOMPARE(unit.server.snapshot().phase, sim::UnitPhase::Download);
    QCOMPARE(unit.pc.command("0042", "RET?"), QByteArray(">0042/RESEND\r\n"));

    // The start command begins again: the flash erased, the first block asked for.
    QCOMPARE(unit.pc.command("0042", kFlashCommand), QByteArray(">0042/SEND BLOCK\r\n"));
    // The three blocks written before the cut must be gone, not only overwritten when their turn
    // comes.
    QCOMPARE(flashOf(unit.server.snapshot()), QByteArray(qsizetype{128} * 1024, char(0xFF)));
    const QByteArray data = blockPattern(5);
    unit.pc.write(downloadFrame(0, data));
    QCOMPARE(unit.pc.readLine(), QByteArray(">0042/SEND\r\n"));
    unit.pc.write("UPLOAD DONE\r");
    QCOMPARE(unit.pc.readLine(), QByteArray(">0042/RESETTING\r\n"));
    // The flash keeps the new upload through the reset: block 0 holds pattern 5, where the first
    // download had put pattern 0.
    QCOMPARE(flashOf(unit.server.snapshot()).left(128), data);
}
