// The unit model's building blocks, without a line: frame checks, the flash fingerprint,
// the command line, and the receive rules that depend on time (driven with made-up time).
#include "download_frame.h"
#include "options.h"
#include "sha256.h"
#include "test_frames.h"
#include "unit_model.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A view, not a copy: the array has to outlive the span. The callers pass it straight into a call,
// with an array that lives in the test.
std::span<const std::uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
}

// Takes the replies that are due, reports each as having left the line, and returns their bytes
// joined. Empty means that nothing was due. Reporting matters, since repliesSent() counts a reply
// only then. Tests that need to look between the two steps call takeTransmissions themselves.
QByteArray sent(sim::UnitModel& unit) {
    QByteArray out;
    for (const auto& t : unit.takeTransmissions()) {
        out += QByteArray::fromStdString(t.bytes);
        unit.transmitted(t, sim::UnitModel::Clock::time_point{});
    }
    return out;
}

// Hands over all bytes as received at the one moment "at". Calls must come with times that do not
// go back.
void feed(sim::UnitModel& unit, const QByteArray& bytes, sim::UnitModel::Clock::time_point at) {
    for (const char c : bytes) {
        // Time moves on before the byte is handed over, so that a deadline already passed takes
        // effect first and the byte does not count as part of what came before it.
        unit.advance(at);
        unit.receive(std::uint8_t(c), true, at);
    }
}

// The list holds the arguments alone, with no program name in front.
sim::ParsedOptions parse(const QStringList& args) {
    std::vector<std::string> argv;
    for (const auto& a : args) {
        argv.push_back(a.toStdString());
    }
    return sim::parseOptions(argv);
}

// A unit already in its download procedure, at time zero.
std::unique_ptr<sim::UnitModel> downloadingUnit(sim::UnitOptions options = {}) {
    auto unit = std::make_unique<sim::UnitModel>(std::move(options));
    const sim::UnitModel::Clock::time_point zero{};
    feed(*unit, "<0001/FAC=E \r<0001/CCC=ENTER FLASH DOWNLOAD PROCEDURE\r", zero);
    // Takes the two replies away, so that a test starts with nothing waiting and with
    // repliesSent() at 2.
    const QByteArray replies = sent(*unit);
    if (!replies.endsWith(">0001/SEND BLOCK\r\n")) {
        qWarning() << "no SEND BLOCK:" << replies;
        // Callers check for null before use, so a failure here ends that test only.
        return nullptr;
    }
    return unit;
}

} // namespace

// Nothing here sleeps or opens a port. The tests that follow the model over time hand it bytes
// with feed, move its clock with advance and collect the replies with sent, so a limit can be
// checked to the millisecond on both sides.
class TestSimModel : public QObject {
    Q_OBJECT

private slots:
    void frameCheck_data();
    void frameCheck();
    void sha256MatchesReference_data();
    void sha256MatchesReference();
    void commandLine_data();
    void commandLine();
    void ignoredCommandsOnTheCommandLine();
    void pulledLineOnTheCommandLine_data();
    void pulledLineOnTheCommandLine();
    void commandLineErrors_data();
    void commandLineErrors();
    void versionOptions_data();
    void versionOptions();
    void valuesAfterResetDifferFromThoseBefore_data();
    void valuesAfterResetDifferFromThoseBefore();
    void overlongLineIsDropped();
    void startCharacterDropsUnfinishedLine();
    void stalledFrameIsAskedAgainOnlyOnceTheLineIsQuiet();
    void refusedFrameWaitsForTrailingBytes();
    void repliesAreCountedAndARequestForABlockSaysHowManyCame();
    void requestWaitsForTheBlockToBeWritten_data();
    void requestWaitsForTheBlockToBeWritten();
};

// The bad rows each break one rule and keep the rest of the frame right, so that the fault
// reported can be told apart from the others.
void TestSimModel::frameCheck_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("fault");
    QTest::addColumn<quint32>("address");

    const auto none = int(sim::FrameFault::None);
    // Block 3 holding 0x00..0x0F and then erased bytes: address 00180, checksum 0xF7.
    QByteArray worked("00180");
    for (int i = 0; i < 16; ++i) {
        worked += char(i);
    }
    worked += QByteArray(112, char(0xFF));
    // 0 to 15 add up to 120 and 112 * 255 is 28560; the sum 28680 leaves 8 modulo 256, and 255 - 8
    // = 247 = 0xF7.
    worked += char(0xF7);
    QTest::newRow("block 3, worked by hand") << worked << none << quint32(0x180);
    QTest::newRow("all erased, checksum 7F")
        << QByteArray("00000") + QByteArray(128, char(0xFF)) + char(0x7F) << none << quint32(0);
    QTest::newRow("second segment")
        << downloadFrame(0x10000, blockPattern(1)) << none << quint32(0x10000);
    // The block ends at 0x1FF80 + 0x80 = 0x20000, exactly the 128 KiB of the flash.
    QTest::newRow("last block of the flash")
        << downloadFrame(0x1FF80, blockPattern(2)) << none << quint32(0x1FF80);

    QByteArray badSum = downloadFrame(0x80, blockPattern(4));
    badSum[133] = char(badSum[133] + 1);
    QTest::newRow("checksum one off") << badSum << int(sim::FrameFault::Checksum) << quint32(0x80);
    QByteArray badData = downloadFrame(0x80, blockPattern(4));
    // Flipping the lowest bit moves the sum by one, the smallest change the checksum has to
    // notice.
    badData[70] = char(badData[70] ^ 0x01);
    QTest::newRow("a data bit flipped")
        << badData << int(sim::FrameFault::Checksum) << quint32(0x80);

    QByteArray lower = downloadFrame(0x1A00, blockPattern(5));
    lower[3] = 'a';
    QTest::newRow("lower-case hex")
        << lower << int(sim::FrameFault::AddressCharacters) << quint32(0);
    QByteArray notHex = downloadFrame(0, blockPattern(5));
    notHex[0] = 'G';
    QTest::newRow("not hex") << notHex << int(sim::FrameFault::AddressCharacters) << quint32(0);
    // 0x181 is one byte past the start of block 3. The address could be read, so it is reported
    // along with the fault.
    QTest::newRow("not a block start") << downloadFrame(0x181, blockPattern(6))
                                       << int(sim::FrameFault::AddressMisaligned) << quint32(0x181);
    // The first address outside the flash, and a proper block start, so only the range is wrong.
    QTest::newRow("beyond 128 KiB") << downloadFrame(0x20000, blockPattern(7))
                                    << int(sim::FrameFault::AddressBeyondFlash) << quint32(0x20000);
}

void TestSimModel::frameCheck() {
    QFETCH(QByteArray, frame);
    QFETCH(int, fault);
    QFETCH(quint32, address);
    QCOMPARE(frame.size(), 134);
    const auto check = sim::checkFrame(bytesOf(frame), sim::kFlashSize);
    QCOMPARE(int(check.fault), fault);
    // With characters that are no upper-case hex digits there is no address to compare, so the 0
    // in those rows is only a filler.
    if (check.fault != sim::FrameFault::AddressCharacters) {
        QCOMPARE(check.address, address);
    }
}

void TestSimModel::sha256MatchesReference_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("abc") << QByteArray("abc");
    // Lengths around the 64-byte block and its 56-byte padding limit.
    for (const int size : {55, 56, 63, 64, 65, 119, 1000}) {
        QByteArray data(size, '\0');
        // Seeded with the size, so each run hashes the same bytes and a failure can be repeated.
        QRandomGenerator random{quint32(size)};
        for (auto& c : data) {
            c = char(random.bounded(256));
        }
        QTest::addRow("%d random bytes", size) << data;
    }
    QTest::newRow("erased flash") << QByteArray(qsizetype{128} * 1024, char(0xFF));
}

void TestSimModel::sha256MatchesReference() {
    QFETCH(QByteArray, data);
    // Qt's own SHA-256 is the reference; toHex writes lower-case digits, so sha256Hex has to as
    // well.
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
    QCOMPARE(QByteArray::fromStdString(sim::sha256Hex(bytesOf(data))), expected);
}

void TestSimModel::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("afterReset"); // 0: the rate of the download
    QTest::addColumn<QList<int>>("refused");
    QTest::addColumn<double>("resetSeconds");

    QTest::newRow("defaults") << QStringList{} << "0001" << 9600 << 9600 << QList<int>{} << 2.0;
    // Rates may be given as codes or as numbers, and values after a space or after "=". The
    // refused rates are given as 57K6 and then 38400, but expected in rising order.
    QTest::newRow("codes and numbers")
        << QStringList{"--address",          "0042",  "--baud",        "19K2",
                       "--after-reset-baud", "57600", "--refuse-rate", "57K6",
                       "--refuse-rate=38400"}
        << "0042" << 19200 << 57600 << QList<int>{38400, 57600} << 2.0;
    QTest::newRow("after reset at the upload rate, no silence")
        << QStringList{"--after-reset-baud=upload", "--reset-seconds", "0"} << "0001" << 9600 << 0
        << QList<int>{} << 0.0;
    QTest::newRow("fractional reset")
        << QStringList{"--reset-seconds", "0.25"} << "0001" << 9600 << 9600 << QList<int>{} << 0.25;
}

void TestSimModel::commandLine() {
    QFETCH(QStringList, args);
    const auto parsed = parse(args);
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const auto& unit = parsed.options.unit;
    QTEST(QString::fromStdString(unit.address), "address");
    QTEST(unit.baud, "baud");
    QFETCH(int, afterReset);
    // The word "upload" sets a flag of its own. The rate beside it is compared only when the flag
    // is off.
    QCOMPARE(unit.afterResetAtUploadRate, afterReset == 0);
    if (afterReset != 0) {
        QCOMPARE(unit.afterResetBaud, afterReset);
    }
    QFETCH(QList<int>, refused);
    QCOMPARE(QList<int>(unit.refusedRates.begin(), unit.refusedRates.end()), refused);
    QTEST(unit.resetSeconds, "resetSeconds");
}

// The option may be repeated, and each use adds a mnemonic. "EID:1,3" gives the numbers 1 and 3,
// while FAC without numbers is kept as an entry with an empty set.
void TestSimModel::ignoredCommandsOnTheCommandLine() {
    const auto parsed =
        sim::parseOptions({"--ignore", "EID:1,3", "--ignore=FAC", "--ignore", "UFQ:2"});
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const std::map<std::string, std::set<int>> expected{{"EID", {1, 3}}, {"FAC", {}}, {"UFQ", {2}}};
    QVERIFY(parsed.options.unit.ignored == expected);
}

void TestSimModel::pulledLineOnTheCommandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("afterReply");
    QTest::addColumn<int>("afterBlock");
    QTest::addColumn<double>("seconds");
    QTest::newRow("never") << QStringList{} << 0 << 0 << 5.0;
    QTest::newRow("after a reply") << QStringList{"--replug-after-reply", "7"} << 7 << 0 << 5.0;
    QTest::newRow("after a block, for half a second")
        << QStringList{"--replug-after-block=61", "--replug-seconds", "0.5"} << 0 << 61 << 0.5;
    // 0 is a valid length of time, though commandLineErrors_data shows it refused as the number of
    // a reply. Both triggers may be set together.
    QTest::newRow("both, back at once")
        << QStringList{"--replug-after-reply=1", "--replug-after-block", "1", "--replug-seconds=0"}
        << 1 << 1 << 0.0;
    // The time alone goes with --device; it is the two triggers that are refused beside it.
    QTest::newRow("only how long, with a device")
        << QStringList{"--device", "/dev/ttyS0", "--replug-seconds", "3"} << 0 << 0 << 3.0;
}

void TestSimModel::pulledLineOnTheCommandLine() {
    QFETCH(QStringList, args);
    const auto parsed = parse(args);
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const auto& replug = parsed.options.serve.replug;
    QTEST(replug.afterReply, "afterReply");
    QTEST(replug.afterBlock, "afterBlock");
    QTEST(replug.seconds, "seconds");
}

// The test checks only that some error came, not which. A row with two faults could pass for the
// wrong one, so keep each to a single fault.
void TestSimModel::commandLineErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("short address") << QStringList{"--address", "12"};
    // Four digits like a proper address, but still refused as a unit's own.
    QTest::newRow("broadcast address") << QStringList{"--address", "0000"};
    QTest::newRow("odd rate") << QStringList{"--baud", "14400"};
    QTest::newRow("short version") << QStringList{"--unit-version", "2.5"};
    QTest::newRow("unknown option") << QStringList{"--colour"};
    QTest::newRow("missing value") << QStringList{"--state"};
    QTest::newRow("drop every 0") << QStringList{"--drop-every", "0"};
    QTest::newRow("lower-case mnemonic") << QStringList{"--config", "ufq=1"};
    // The factory entries are a fixed set, unlike --config, which takes mnemonics of its own such
    // as ZZT in a later table.
    QTest::newRow("unknown factory entry") << QStringList{"--factory", "XYZ=1"};
    QTest::newRow("negative reset") << QStringList{"--reset-seconds", "-1"};
    QTest::newRow("negative block write") << QStringList{"--block-write-ms", "-2"};
    QTest::newRow("value on a switch") << QStringList{"--noise=yes"};
    QTest::newRow("ignore a lower-case mnemonic") << QStringList{"--ignore", "eid"};
    QTest::newRow("ignore command 0") << QStringList{"--ignore", "EID:0"};
    // The comma promises another number, so the empty piece after it is an error.
    QTest::newRow("ignore no number") << QStringList{"--ignore", "EID:1,"};
    QTest::newRow("replug after reply 0") << QStringList{"--replug-after-reply", "0"};
    QTest::newRow("replug after a block that is no number")
        << QStringList{"--replug-after-block", "x"};
    QTest::newRow("negative replug seconds") << QStringList{"--replug-seconds", "-1"};
    QTest::newRow("replug seconds with a unit") << QStringList{"--replug-seconds", "5s"};
    QTest::newRow("a device to be pulled after a reply")
        << QStringList{"--device", "/dev/ttyS0", "--replug-after-reply", "3"};
    QTest::newRow("a device to be pulled after a block")
        << QStringList{"--replug-after-block=2", "--device=/dev/ttyS0"};
}

void TestSimModel::commandLineErrors() {
    QFETCH(QStringList, args);
    QVERIFY(!parse(args).error.empty());
}

// --version shows the program's version; the unit's version, which it once set, has a name
// of its own, and a command line of the old form is refused with that name.
void TestSimModel::versionOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("showVersion");
    QTest::addColumn<QString>("unitVersion"); // empty: refused
    // Here 2.05 is the unit's default version, which --version must leave as it is.
    QTest::newRow("the program's") << QStringList{"--version"} << true << "2.05";
    // Options may follow --version; the refusal below is for a bare value after it.
    QTest::newRow("the program's, among options")
        << QStringList{"--version", "--baud", "2400"} << true << "2.05";
    QTest::newRow("the unit's") << QStringList{"--unit-version", "2.11"} << false << "2.11";
    QTest::newRow("the unit's, inline") << QStringList{"--unit-version=1.93"} << false << "1.93";
    QTest::newRow("the old form") << QStringList{"--version", "2.11"} << false << QString();
    QTest::newRow("the old form, inline") << QStringList{"--version=2.11"} << false << QString();
}

void TestSimModel::versionOptions() {
    QFETCH(QStringList, args);
    QFETCH(bool, showVersion);
    QFETCH(QString, unitVersion);
    const auto parsed = parse(args);
    if (unitVersion.isEmpty()) {
        // The message has to name the new option, so that a user of the old form learns what to
        // write.
        QVERIFY2(parsed.error.find("--unit-version") != std::string::npos, parsed.error.c_str());
        return;
    }
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QCOMPARE(parsed.options.version, showVersion);
    QCOMPARE(QString::fromStdString(parsed.options.unit.version), unitVersion);
}

void TestSimModel::valuesAfterResetDifferFromThoseBefore_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("as in service") << QStringList{};
    // Values likely to match what a reset would put in. The unit must then choose others, or a
    // value left alone could not be told from one that was restored.
    QTest::newRow("given the defaults")
        << QStringList{"--config",  "UFQ=450.0000", "--config",  "CID=CID NOT SET 000000000000",
                       "--factory", "UIF=1.000",    "--factory", "EIDM=MK3-0000"};
    // Mnemonics given only on the command line must change in the reset as well, and must not get
    // lost in it.
    QTest::newRow("a mnemonic of its own") << QStringList{"--config", "ZZT=0", "--config", "ZZU=7"};
    QTest::newRow("an old unit") << QStringList{"--old-eid", "--factory", "DBA=+00"};
}

void TestSimModel::valuesAfterResetDifferFromThoseBefore() {
    QFETCH(QStringList, args);
    const auto parsed = parse(args);
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    auto unit = downloadingUnit(parsed.options.unit);
    QVERIFY(unit);
    const auto before = unit->snapshot();
    const sim::UnitModel::Clock::time_point zero{};
    feed(*unit, "UPLOAD DONE\r", zero);
    QCOMPARE(sent(*unit), QByteArray(">0001/RESETTING\r\n"));
    // Well past the 2 s of silence that a reset takes by default, so the unit must be running
    // again.
    unit->advance(zero + 10s);
    const auto after = unit->snapshot();
    QCOMPARE(after.phase, sim::UnitPhase::Normal);
    QCOMPARE(after.config.size(), before.config.size());
    for (const auto& [key, value] : before.config) {
        QVERIFY2(after.config.at(key) != value, key.c_str());
    }
    QCOMPARE(after.factory.size(), before.factory.size());
    for (const auto& [key, value] : before.factory) {
        // An old unit's first entry reads X whatever its firmware.
        QVERIFY2(after.factory.at(key) != value || value == "X", key.c_str());
    }
    // The changed CID must keep its fixed length of 24, as the unit refuses one of another length.
    QCOMPARE(after.config.at("CID").size(), std::size_t(24));
}

void TestSimModel::overlongLineIsDropped() {
    sim::UnitModel unit{sim::UnitOptions{}};
    const sim::UnitModel::Clock::time_point zero{};
    // 255 characters with the CR is the most a command may have.
    const QByteArray longest = "<0001/CID=" + QByteArray(244, 'A');
    QCOMPARE(longest.size() + 1, 255);
    feed(unit, longest + "\r", zero);
    QCOMPARE(sent(unit), QByteArray(">0001/CID?\r\n")); // understood, and refused: not 24 long
    // One character more makes 256 with the CR: the whole line goes without a reply, where the
    // shorter one still got its refusal.
    feed(unit, longest + "A\r", zero);
    QCOMPARE(sent(unit), QByteArray());
    // The unit has to be ready for a new line at once after the dropped one.
    feed(unit, "<0001/RET?\r", zero);
    QCOMPARE(sent(unit), QByteArray(">0001/RET=MERO-KOVI CTRL  2.05\r\n"));
}

void TestSimModel::startCharacterDropsUnfinishedLine() {
    sim::UnitModel unit{sim::UnitOptions{}};
    const sim::UnitModel::Clock::time_point zero{};
    // Three beginnings and one reply: "junk" has no start character, and "<0001/UF" is given up
    // when the second "<" comes.
    feed(unit, "junk\r\n<0001/UF<0001/DFQ?\r", zero);
    QCOMPARE(sent(unit), QByteArray(">0001/DFQ=461.2500\r\n"));
    // A character lost to a framing error spoils its line only.
    feed(unit, "<0001/UFQ", zero);
    // The false marks a byte received with a framing error, here a question mark. The good "?" and
    // CR that follow must not complete the spoiled query, so only UAT is answered.
    unit.receive(0x3F, false, zero);
    feed(unit, "?\r<0001/UAT?\r", zero);
    QCOMPARE(sent(unit), QByteArray(">0001/UAT=06\r\n"));
}

void TestSimModel::stalledFrameIsAskedAgainOnlyOnceTheLineIsQuiet() {
    sim::UnitOptions options;
    // Sets the quiet time that the steps of 90, 99 and 100 ms below are measured against.
    options.minFrameTimeout = 100ms;
    auto unit = downloadingUnit(options);
    QVERIFY(unit);
    const sim::UnitModel::Clock::time_point zero{};
    const QByteArray frame = downloadFrame(0, blockPattern(0));

    // Bytes that keep coming, each within the quiet time of the one before, are one frame.
    for (int i = 0; i < 60; ++i) {
        // The 60 bytes take 59 * 90 = 5310 ms in all, far beyond the quiet time, but no single gap
        // reaches it. A limit counted from the first byte would ask too early.
        feed(*unit, frame.mid(i, 1), zero + i * 90ms);
    }
    // 99 ms after the last byte there is still no request; one millisecond later it must be there.
    unit->advance(zero + 59 * 90ms + 99ms);
    QCOMPARE(sent(*unit), QByteArray());
    unit->advance(zero + 59 * 90ms + 100ms);
    QCOMPARE(sent(*unit), QByteArray(">0001/RESEND\r\n"));

    const auto later = zero + 10s;
    feed(*unit, frame, later);
    // SEND is due only when the block's write time is over, so the clock has to move on before the
    // reply is collected.
    unit->advance(later + unit->options().blockWrite);
    QCOMPARE(sent(*unit), QByteArray(">0001/SEND\r\n"));
    const auto snapshot = unit->snapshot();
    // The stalled piece counts as one resent block, and none of its 60 bytes may slip into the
    // frame that follows.
    QCOMPARE(snapshot.blocksResent, 1);
    QCOMPARE(snapshot.blocksReceived, 1);
}

void TestSimModel::refusedFrameWaitsForTrailingBytes() {
    auto unit = downloadingUnit();
    QVERIFY(unit);
    const sim::UnitModel::Clock::time_point zero{};
    // One stray byte ahead of the frame shifts it: the unit sees a bad frame and then the
    // frame's last byte; it asks again only after that byte, once the line is quiet.
    const QByteArray frame = downloadFrame(0x80, blockPattern(1));
    // The x and 133 bytes make 134, a whole frame to the unit, and a bad one. The byte that is
    // left comes 80 ms later, within the quiet time.
    feed(*unit, "x" + frame.left(133), zero);
    feed(*unit, frame.right(1), zero + 80ms);
    // 150 ms after the bad frame but only 70 ms after the last byte. An early RESEND would cross
    // with that byte, which would then be taken as the start of the next frame.
    unit->advance(zero + 150ms); // quiet since the first 134 bytes, not since the last
    QCOMPARE(sent(*unit), QByteArray());
    // 80 + 100 ms: the quiet time counted from the last byte.
    unit->advance(zero + 180ms);
    QCOMPARE(sent(*unit), QByteArray(">0001/RESEND\r\n"));
    feed(*unit, frame, zero + 2s);
    unit->advance(zero + 2s + unit->options().blockWrite);
    QCOMPARE(sent(*unit), QByteArray(">0001/SEND\r\n"));
    // The first byte of pattern 1 is 31, so neither the stray x nor a shifted byte has reached the
    // flash.
    QCOMPARE(unit->snapshot().flash.at(0x80), std::uint8_t(blockPattern(1).at(0)));
}

void TestSimModel::repliesAreCountedAndARequestForABlockSaysHowManyCame() {
    auto unit = downloadingUnit();
    QVERIFY(unit);
    QCOMPARE(unit->repliesSent(), 2); // FAC=E and SEND BLOCK
    const sim::UnitModel::Clock::time_point zero{};
    QByteArray damaged = downloadFrame(0x80, blockPattern(1));
    damaged[40] = char(damaged[40] ^ 0x04);
    // The block of each frame, and the block count each answer carries (0: not a request).
    const QList<QPair<QByteArray, int>> frames{{downloadFrame(0, blockPattern(0)), 1},
                                               {damaged, 0},
                                               {downloadFrame(0x80, blockPattern(1)), 2},
                                               {downloadFrame(0x80, blockPattern(1)), 3}};
    auto at = zero;
    int left = 2;
    // The damaged frame gets a RESEND, which carries 0 and leaves the count alone. The last two
    // frames are the same block, and both count: 2, then 3.
    for (const auto& [frame, confirms] : frames) {
        feed(*unit, frame, at);
        unit->advance(at + 1s); // long enough for a refused frame's RESEND
        // Taken here and not through sent(), so that the count can be read before the reply is
        // reported as gone.
        const auto replies = unit->takeTransmissions();
        QCOMPARE(replies.size(), std::size_t(1));
        QCOMPARE(replies.front().confirmsBlock, confirms);
        QCOMPARE(unit->repliesSent(), left); // a reply counts once it has left, not before
        unit->transmitted(replies.front(), at + 1s);
        QCOMPARE(unit->repliesSent(), ++left);
        // Steps past the at + 1s already reached, so that time does not run backwards for the next
        // frame.
        at += 2s;
    }
}

void TestSimModel::requestWaitsForTheBlockToBeWritten_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("writeMs");
    QTest::newRow("default") << QStringList{} << 2;
    QTest::newRow("none") << QStringList{"--block-write-ms", "0"} << 0;
    QTest::newRow("slow flash") << QStringList{"--block-write-ms=15"} << 15;
}

void TestSimModel::requestWaitsForTheBlockToBeWritten() {
    QFETCH(QStringList, args);
    QFETCH(int, writeMs);
    const auto parsed = parse(args);
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    auto unit = downloadingUnit(parsed.options.unit);
    QVERIFY(unit);
    const sim::UnitModel::Clock::time_point zero{};
    // The frame arrives at 1 s, so with the slow flash of 15 ms the write ends at 1.015 s.
    const auto written = zero + 1s + std::chrono::milliseconds(writeMs);
    feed(*unit, downloadFrame(0, blockPattern(0)), zero + 1s);
    // The block is in the flash at once; the request waits for the write to end, and the line
    // server is told when to wake for it.
    QCOMPARE(unit->snapshot().blocksReceived, 1);
    QVERIFY(unit->nextDeadline().has_value());
    // The deadline may be earlier than the end of the write, but not later, or the request would
    // leave late.
    QVERIFY(*unit->nextDeadline() <= written);
    // With no write time there is nothing to check before the end: one microsecond earlier would
    // lie before the frame itself.
    if (writeMs > 0) {
        unit->advance(written - 1us);
        QCOMPARE(sent(*unit), QByteArray());
    }
    unit->advance(written);
    QCOMPARE(sent(*unit), QByteArray(">0001/SEND\r\n"));
    // A second later the request must not be repeated, though no further frame has come.
    unit->advance(written + 1s);
    QCOMPARE(sent(*unit), QByteArray()); // asked once
}

QTEST_GUILESS_MAIN(TestSimModel)
#include "tst_sim_model.moc"
