// The unit's command protocol over a pseudo-terminal, from the PC's side: reply lines byte
// for byte, addressing, rates, factory mode. Pacing is off; the rules do not depend on it.
#include "unit_on_pty.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

constexpr int kQuietMs = 400; // how long to listen for an answer that must not come

// Positions counted from 1, as the tool reads the reply line.
QByteArray at(const QByteArray& line, int from, int to) {
    // Both ends are included: 27 to 30 becomes mid(26, 4). A line that is too short gives fewer
    // bytes or none, so a comparison fails instead of reading past the end.
    return line.mid(from - 1, to - from + 1);
}

// Any one of the marks is enough: the '>' that starts a reply, the '\n' that ends it, or the
// mnemonic asked for. The tests use it negated, so received noise is allowed as long as it holds
// none of these.
bool legible(const QByteArray& received) {
    return received.contains('>') || received.contains('\n') || received.contains("RET");
}

} // namespace

// Each test makes its own UnitOnPty, so settings do not carry over. Its pc member sends and
// receives over the line, while server.snapshot() shows the unit's state directly. Checking both
// tells a correct reply apart from a correct effect.
class TestSimProtocol : public QObject {
    Q_OBJECT

private slots:
    void retReplyLayout();
    void configQueries_data();
    void configQueries();
    void configSetIsStoredAndEchoed_data();
    void configSetIsStoredAndEchoed();
    void unknownOrMalformedCommands_data();
    void unknownOrMalformedCommands();
    void answersOnlyItsOwnAddress();
    void addressThroughBroadcastIsTakenSilently();
    void addressAtOwnAddressIsAnswered();
    void rateChange_data();
    void rateChange();
    void refusedRate_data();
    void refusedRate();
    void wrongRateGetsNothingLegible_data();
    void wrongRateGetsNothingLegible();
    void replyToPcAtAnotherRateIsGarbled();
    void factoryQueries_data();
    void factoryQueries();
    void factorySetsNeedFactoryMode();
    void refusedFactorySettings();
    void oldUnitHasShortEid();
    void flashDownloadNeedsFactoryMode();
};

void TestSimProtocol::retReplyLayout() {
    sim::UnitOptions options;
    options.address = "0042";
    options.version = "2.03";
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    const QByteArray line = unit.pc.command("0042", "RET?");
    // The prefix \">0042/RET=\" takes positions 1 to 10 and the name with its two blanks 11 to 26,
    // which puts the version at 27 to 30. Removing one of the blanks would shift it for a tool
    // that reads by position.
    QCOMPARE(line, QByteArray(">0042/RET=MERO-KOVI CTRL  2.03\r\n"));
    QCOMPARE(at(line, 1, 1), QByteArray(">"));
    QCOMPARE(at(line, 2, 5), QByteArray("0042"));
    QCOMPARE(at(line, 7, 9), QByteArray("RET"));
    QCOMPARE(at(line, 10, 10), QByteArray("="));
    QCOMPARE(at(line, 27, 30), QByteArray("2.03"));
    bool isNumber = false;
    // The version must also parse as a number, since the four characters could be in place and
    // still hold something unreadable.
    QCOMPARE(at(line, 27, 30).toDouble(&isNumber), 2.03);
    QVERIFY(isNumber);
}

void TestSimProtocol::configQueries_data() {
    QTest::addColumn<QByteArray>("mnemonic");
    // These are the 17 settings a unit has without being told of more, the same number the process
    // test finds in the state file.
    for (const char* m : {"UFQ", "DFQ", "UAT", "DAT", "AMP", "UMU", "DMU", "CLD", "AFR", "LCS",
                          "LCW", "LFL", "REF", "USA", "DSA", "CID", "XRF"}) {
        QTest::newRow(m) << QByteArray(m);
    }
    // ZZT is not among the built-in settings. The test adds it through the options, to show that
    // such an entry is answered like the others.
    QTest::newRow("told of on the command line") << QByteArray("ZZT");
}

void TestSimProtocol::configQueries() {
    QFETCH(QByteArray, mnemonic);
    sim::UnitOptions options;
    options.config.emplace_back("ZZT", "17.5");
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    const QByteArray line = unit.pc.command("0001", mnemonic + "?");
    QVERIFY2(line.startsWith(">0001/" + mnemonic + "="), line.constData());
    QVERIFY(line.endsWith("\r\n"));
    // Ten characters come before the value and two end the line. \">0001/ZZT=17.5\\r\\n\" has 16
    // characters, so mid(10, 4) gives 17.5.
    const QByteArray value = line.mid(10, line.size() - 12);
    QVERIFY(!value.isEmpty());
    // at() throws for a mnemonic the unit does not have, so a missing setting cannot pass as an
    // empty value.
    QCOMPARE(value,
             QByteArray::fromStdString(unit.server.snapshot().config.at(mnemonic.toStdString())));
    if (mnemonic == "CID") {
        QCOMPARE(value.size(), 24);
    }
    if (mnemonic == "ZZT") {
        QCOMPARE(value, QByteArray("17.5"));
    }
}

void TestSimProtocol::configSetIsStoredAndEchoed_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("frequency") << QByteArray("UFQ=455.1250");
    // A CID made up of hyphens is a value like any other and must be stored, not taken as empty.
    QTest::newRow("CID of hyphens") << QByteArray("CID=------------------------");
    // Blanks inside a value have to survive both the storing and the echo.
    QTest::newRow("value with blanks") << QByteArray("LCW=1 2 3");
}

void TestSimProtocol::configSetIsStoredAndEchoed() {
    QFETCH(QByteArray, entry);
    UnitOnPty unit;
    QVERIFY(unit.pc.open(9600));
    // What the tool restores is the reply it saved from position 7 on.
    QCOMPARE(unit.pc.command("0001", entry), ">0001/" + entry + "\r\n");
    // A query returns the same line as the set did, byte for byte. That makes a saved reply usable
    // as a later command.
    QCOMPARE(unit.pc.command("0001", entry.left(3) + "?"), ">0001/" + entry + "\r\n");
    // The entry splits at fixed places: three letters of mnemonic, the '=' at index 3, and the
    // value from index 4.
    QCOMPARE(unit.server.snapshot().config.at(entry.left(3).toStdString()),
             entry.mid(4).toStdString());
}

void TestSimProtocol::unknownOrMalformedCommands_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    // The character after the mnemonic tells the outcome: '=' for done, '?' for not understood and
    // '#' for understood but not allowed. An unknown mnemonic is still echoed, so the PC can see
    // which command failed.
    QTest::newRow("unknown mnemonic") << QByteArray("QQQ?") << QByteArray(">0001/QQQ?\r\n");
    QTest::newRow("CID too short") << QByteArray("CID=SHORT") << QByteArray(">0001/CID?\r\n");
    QTest::newRow("empty value") << QByteArray("UFQ=") << QByteArray(">0001/UFQ?\r\n");
    QTest::newRow("no operator") << QByteArray("UFQ") << QByteArray(">0001/UFQ?\r\n");
    // RET is known to the unit and can be queried, so setting it gives '#' and not '?'.
    QTest::newRow("version is read-only") << QByteArray("RET=9.99") << QByteArray(">0001/RET#\r\n");
    QTest::newRow("rate code of nothing")
        << QByteArray("SBR=unk:7") << QByteArray(">0001/SBR?\r\n");
    QTest::newRow("address not four digits")
        << QByteArray("SPA=12") << QByteArray(">0001/SPA?\r\n");
    QTest::newRow("factory mode neither E nor D")
        << QByteArray("FAC=X ") << QByteArray(">0001/FAC?\r\n");
}

void TestSimProtocol::unknownOrMalformedCommands() {
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    UnitOnPty unit;
    QVERIFY(unit.pc.open(9600));
    const QByteArray line = unit.pc.command("0001", command);
    QCOMPARE(line, reply);
    // Index 9 is position 10 of the line, where a successful reply has its '='. A failed one must
    // not have it there, whatever else it says.
    QVERIFY(line.at(9) != '=');
    // Nothing was changed by it.
    QCOMPARE(unit.pc.command("0001", "RET?"), QByteArray(">0001/RET=MERO-KOVI CTRL  2.05\r\n"));
    QCOMPARE(unit.server.snapshot().addresses, std::vector<std::string>{"0001"});
}

void TestSimProtocol::answersOnlyItsOwnAddress() {
    sim::UnitOptions options;
    options.address = "0042";
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    // The three commands go out in one write: the default address, a neighbour of the unit's own,
    // and the broadcast address. Even a query sent to 0000 must stay unanswered.
    unit.pc.write("<0001/RET?\r<0043/RET?\r<0000/RET?\r");
    QCOMPARE(unit.pc.readFor(kQuietMs), QByteArray());
    // A valid query afterwards shows that the silence came from the addresses and not from a unit
    // that had stopped.
    QCOMPARE(unit.pc.command("0042", "UAT?"), QByteArray(">0042/UAT=06\r\n"));
}

void TestSimProtocol::addressThroughBroadcastIsTakenSilently() {
    sim::UnitOptions options;
    options.address = "0007";
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    // The sender need not know the present address, here 0007. The unit obeys without a reply, so
    // the PC has to ask at the new address to learn whether it worked.
    unit.pc.write("<0000/SPA=0123\r");
    QCOMPARE(unit.pc.readFor(kQuietMs), QByteArray());
    QCOMPARE(unit.pc.command("0123", "RET?"), QByteArray(">0123/RET=MERO-KOVI CTRL  2.05\r\n"));
    // The new address replaces the old one, so 0007 must now be silent.
    unit.pc.write("<0007/RET?\r");
    QCOMPARE(unit.pc.readFor(kQuietMs), QByteArray());
    const auto snapshot = unit.server.snapshot();
    QCOMPARE(snapshot.addresses, std::vector<std::string>{"0123"});
    // A command is recorded without its closing carriage return, and also when it gets no answer.
    QCOMPARE(snapshot.commands.front(), std::string("<0000/SPA=0123"));
}

void TestSimProtocol::addressAtOwnAddressIsAnswered() {
    UnitOnPty unit;
    QVERIFY(unit.pc.open(9600));
    const QByteArray line = unit.pc.command("0001", "SPA=0042");
    // The reply still carries the old address in front and the new one as its value. The change
    // applies from the next command on.
    QCOMPARE(line, QByteArray(">0001/SPA=0042\r\n"));
    QCOMPARE(unit.pc.command("0042", "SPA?"), QByteArray(">0042/SPA=0042\r\n"));
    unit.pc.write("<0001/RET?\r");
    QCOMPARE(unit.pc.readFor(kQuietMs), QByteArray());
}

void TestSimProtocol::rateChange_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("to");
    // In the codes the K stands where the thousands end, so 57K6 is 57600. Rates below 10000 are
    // written out in digits.
    QTest::newRow("9600 to 57600") << 9600 << QByteArray("57K6") << 57600;
    QTest::newRow("2400 to 19200") << 2400 << QByteArray("19K2") << 19200;
    QTest::newRow("38400 to 1200") << 38400 << QByteArray("1200") << 1200;
    QTest::newRow("4800 to 38400") << 4800 << QByteArray("38K4") << 38400;
    QTest::newRow("same rate") << 9600 << QByteArray("9600") << 9600;
}

void TestSimProtocol::rateChange() {
    QFETCH(int, from);
    QFETCH(QByteArray, code);
    QFETCH(int, to);
    sim::UnitOptions options;
    options.baud = from;
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(from));
    // The answer comes at the old rate; then the unit works at the new one.
    QCOMPARE(unit.pc.command("0001", "SBR=" + code), ">0001/SBR=" + code + "\r\n");
    // When the rate does not change, the unit would answer this query legibly, so the check makes
    // sense for differing rates alone.
    if (from != to) {
        unit.pc.write("<0001/RET?\r");
        QVERIFY(!legible(unit.pc.readFor(kQuietMs)));
    }
    // The PC must follow to the new rate before it can ask again. The answer to SBR? then proves
    // that both ends agree.
    QVERIFY(unit.pc.reopen(to));
    QCOMPARE(unit.pc.command("0001", "SBR?"), ">0001/SBR=" + code + "\r\n");
    QCOMPARE(unit.server.snapshot().baud, to);
}

void TestSimProtocol::refusedRate_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::newRow("57K6") << QByteArray("57K6");
    QTest::newRow("38K4") << QByteArray("38K4");
}

void TestSimProtocol::refusedRate() {
    QFETCH(QByteArray, code);
    sim::UnitOptions options;
    // The list holds both rates of the data rows, so either row meets a refusal while 19200 stays
    // available.
    options.refusedRates = {38400, 57600};
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    const QByteArray line = unit.pc.command("0001", "SBR=" + code);
    QCOMPARE(line, QByteArray(">0001/SBR?\r\n"));
    // After a refusal the unit must still be at 9600. Had it switched anyway, this query at the
    // old rate would get no readable reply.
    QCOMPARE(unit.pc.command("0001", "SBR?"), QByteArray(">0001/SBR=9600\r\n"));
    QCOMPARE(unit.pc.command("0001", "SBR=19K2"), QByteArray(">0001/SBR=19K2\r\n"));
}

void TestSimProtocol::wrongRateGetsNothingLegible_data() {
    QTest::addColumn<int>("pcRate");
    // 9600 is left out because it is the rate of the unit itself, at which the commands would be
    // understood.
    for (const int rate : {1200, 2400, 4800, 19200, 38400, 57600}) {
        QTest::addRow("PC at %d", rate) << rate;
    }
}

void TestSimProtocol::wrongRateGetsNothingLegible() {
    QFETCH(int, pcRate);
    UnitOnPty unit; // at 9600
    QVERIFY(unit.pc.open(pcRate));
    // Each command would leave its own mark if it were understood: a reply, a new address, or
    // factory mode switched on.
    unit.pc.write("<0001/RET?\r<0000/SPA=0042\r<0001/FAC=E \r");
    QVERIFY(!legible(unit.pc.readFor(kQuietMs)));
    QVERIFY(unit.pc.reopen(9600));
    // Nothing of it was taken: address and mode are as before.
    QCOMPARE(unit.pc.command("0001", "FAC?"), QByteArray(">0001/FAC=D\r\n"));
    // The query just sent is the sole entry, so nothing received at the wrong rate was taken for a
    // command.
    QVERIFY(unit.server.snapshot().commands == std::vector<std::string>{"<0001/FAC?"});
}

void TestSimProtocol::replyToPcAtAnotherRateIsGarbled() {
    sim::UnitOptions options;
    options.baud = 1200;
    UnitOnPty unit(options, true); // paced: the reply takes 0.3 s at 1200
    QVERIFY(unit.pc.open(1200));
    unit.pc.write("<0001/CID?\r");
    // The PC changes its rate once the first character is in, while the rest is still being sent.
    // The reply has 36 characters, 10 before the value, 24 of CID and 2 at the end; at ten bits
    // each and 1200 baud that is 0.3 seconds. Without pacing the whole reply could arrive before
    // the change.
    QCOMPARE(unit.pc.readUntil(">"), QByteArray(">"));
    QVERIFY(unit.pc.setRate(57600));
    QByteArray rest;
    QElapsedTimer clock;
    clock.start();
    // The loop ends as soon as more than ten bytes are in, or after 20 seconds, so a slow machine
    // does not fail the test but a silent unit does.
    while (rest.size() <= 10 && clock.elapsed() < 20000)
        rest += unit.pc.readFor(100);
    QVERIFY(rest.size() > 10);
    for (const char c : rest) {
        // Garbled bytes have their top bit set. That keeps them outside ASCII, so none can be
        // mistaken for a character of a reply.
        QVERIFY2((static_cast<unsigned char>(c) & 0x80) != 0, rest.toHex().constData());
    }
}

void TestSimProtocol::factoryQueries_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("key");
    // In an EID query the selector letter follows the '?', while the stored key joins it to the
    // mnemonic: EID?M reads EIDM.
    QTest::newRow("EID M") << QByteArray("EID?M") << QByteArray("EIDM");
    QTest::newRow("EID S") << QByteArray("EID?S") << QByteArray("EIDS");
    QTest::newRow("EID T") << QByteArray("EID?T") << QByteArray("EIDT");
    QTest::newRow("UIF") << QByteArray("UIF?") << QByteArray("UIF");
    QTest::newRow("DIF") << QByteArray("DIF?") << QByteArray("DIF");
    QTest::newRow("UBA") << QByteArray("UBA?") << QByteArray("UBA");
    QTest::newRow("DBA") << QByteArray("DBA?") << QByteArray("DBA");
}

void TestSimProtocol::factoryQueries() {
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, key);
    UnitOnPty unit;
    QVERIFY(unit.pc.open(9600));
    // The queries would work without factory mode, but writing the value back further down needs
    // it.
    QCOMPARE(unit.pc.command("0001", "FAC=E "), QByteArray(">0001/FAC=E\r\n"));
    const QByteArray line = unit.pc.command("0001", query);
    QCOMPARE(at(line, 7, 9), query.left(3));
    QCOMPARE(at(line, 10, 10), QByteArray("="));
    // This drops the ten characters up to and including the '=' and the two that end the line.
    const QByteArray value = line.mid(10).chopped(2);
    QCOMPARE(value,
             QByteArray::fromStdString(unit.server.snapshot().factory.at(key.toStdString())));

    // The tool restores it as the mnemonic, "=", the selector letter of an EID, the value.
    const QByteArray selector = query.size() == 5 ? query.right(1) : QByteArray();
    // For UIF with 0.943 this gives UIF=NEW0.943; for EID?M it gives EID=MNEW and then the old
    // value. The added NEW makes sure that the later query reads what was written and not the
    // value from before.
    const QByteArray restore = query.left(3) + "=" + selector + "NEW" + value;
    QCOMPARE(unit.pc.command("0001", restore), ">0001/" + restore + "\r\n");
    // The echo of the set repeats the selector, but the reply to a query leaves it out. A saved
    // EID reply therefore lacks the letter needed to restore it.
    QCOMPARE(unit.pc.command("0001", query), ">0001/" + query.left(3) + "=NEW" + value + "\r\n");
}

void TestSimProtocol::factorySetsNeedFactoryMode() {
    UnitOnPty unit;
    QVERIFY(unit.pc.open(9600));
    const QByteArray refused = unit.pc.command("0001", "UIF=0.500");
    QCOMPARE(refused, QByteArray(">0001/UIF#\r\n"));
    QCOMPARE(at(refused, 10, 10), QByteArray("#"));
    // The M is the selector and ZZ-1 the value. The refusal names the mnemonic alone.
    QCOMPARE(unit.pc.command("0001", "EID=MZZ-1"), QByteArray(">0001/EID#\r\n"));
    // Reading needs no factory mode.
    QCOMPARE(unit.pc.command("0001", "UIF?"), QByteArray(">0001/UIF=0.943\r\n"));

    QCOMPARE(unit.pc.command("0001", "FAC=E "), QByteArray(">0001/FAC=E\r\n"));
    QVERIFY(unit.server.snapshot().factoryMode);
    QCOMPARE(unit.pc.command("0001", "UIF=0.500"), QByteArray(">0001/UIF=0.500\r\n"));
    QCOMPARE(unit.pc.command("0001", "FAC=D "), QByteArray(">0001/FAC=D\r\n"));
    QVERIFY(!unit.server.snapshot().factoryMode);
    // Leaving factory mode locks the settings again. The stored value must be the 0.500 accepted
    // before, not the 0.600 just refused.
    QCOMPARE(unit.pc.command("0001", "UIF=0.600"), QByteArray(">0001/UIF#\r\n"));
    QCOMPARE(unit.server.snapshot().factory.at("UIF"), std::string("0.500"));
}

void TestSimProtocol::refusedFactorySettings() {
    sim::UnitOptions options;
    // The unit turns down the first two factory settings even though factory mode is on, so a PC
    // that repeats the command succeeds at the third attempt.
    options.refuseFactory = 2;
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    QCOMPARE(unit.pc.command("0001", "FAC=E "), QByteArray(">0001/FAC=E\r\n"));
    QCOMPARE(unit.pc.command("0001", "DBA=+01"), QByteArray(">0001/DBA#\r\n"));
    QCOMPARE(unit.pc.command("0001", "DBA=+01"), QByteArray(">0001/DBA#\r\n"));
    QCOMPARE(unit.pc.command("0001", "DBA=+01"), QByteArray(">0001/DBA=+01\r\n"));
    // The count is used up by then, so a different setting is accepted at once.
    QCOMPARE(unit.pc.command("0001", "UBA=+04"), QByteArray(">0001/UBA=+04\r\n"));
}

void TestSimProtocol::oldUnitHasShortEid() {
    sim::UnitOptions options;
    options.oldEid = true;
    UnitOnPty unit(options);
    QVERIFY(unit.pc.open(9600));
    // An old unit answers EID?M with a bare X and does not know the T part at all, which gives
    // '?'. The S part must have an answer, but its value is left open here.
    QCOMPARE(unit.pc.command("0001", "EID?M"), QByteArray(">0001/EID=X\r\n"));
    QVERIFY(unit.pc.command("0001", "EID?S").startsWith(">0001/EID="));
    QCOMPARE(unit.pc.command("0001", "EID?T"), QByteArray(">0001/EID?\r\n"));
}

void TestSimProtocol::flashDownloadNeedsFactoryMode() {
    UnitOnPty unit;
    QVERIFY(unit.pc.open(9600));
    // The full text without factory mode gives '#', while a shortened text inside factory mode
    // gives '?'. Both conditions must hold before the unit enters the download phase.
    QCOMPARE(unit.pc.command("0001", "CCC=ENTER FLASH DOWNLOAD PROCEDURE"),
             QByteArray(">0001/CCC#\r\n"));
    QCOMPARE(unit.server.snapshot().phase, sim::UnitPhase::Normal);
    QCOMPARE(unit.pc.command("0001", "FAC=E "), QByteArray(">0001/FAC=E\r\n"));
    QCOMPARE(unit.pc.command("0001", "CCC=ENTER FLASH"), QByteArray(">0001/CCC?\r\n"));
    // The reply has no mnemonic and no '='. It is the first prompt of the download, and from here
    // the unit expects blocks.
    QCOMPARE(unit.pc.command("0001", "CCC=ENTER FLASH DOWNLOAD PROCEDURE"),
             QByteArray(">0001/SEND BLOCK\r\n"));
    QCOMPARE(unit.server.snapshot().phase, sim::UnitPhase::Download);
}

QTEST_GUILESS_MAIN(TestSimProtocol)
#include "tst_sim_protocol.moc"
