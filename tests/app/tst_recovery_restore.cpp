// After the download: finding the unit again, its final rate, the restore of the factory
// parameters and the configuration, the address, and the final report. Whole uploads into the
// simulated unit, and a scripted unit where a wait's length or a missing reply matters.
#include "app/label_colour.h"
#include "support/engine_fixture.h"
#include "support/hex_image.h"
#include "ui_form1.h"

#include <QtTest>

namespace {
using Values = QList<QByteArray>;
// Indexed by the baud index that the engine and these tests use: 3 is 9600, 4 is 19200, 5 is 38400
// and 6 is 57600.
const int Rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600};

// Port and unit at `baudIndex`, the unit checked at `address`, a two-block image chosen.
bool Ready(EngineFixture& f, const sim::UnitOptions& unit, int baudIndex,
           const QString& address = "0001") {
    // Preparation stops at the first step that fails, and the callers then print f.Problem.
    if (!f.StartWithUnit(unit, baudIndex))
        return false;
    f.EnterAddress(address);
    const QString image = f.Dir() + "/image.h86";
    // The && keeps the image from being chosen when it could not be written.
    return HexImage::WriteFile(image, HexImage::SeededLayout({12})) && f.ReadyForUpload(image);
}

// Give Ready the same index, so that the port opens at the rate the unit listens at: UnitAt(4)
// makes a unit at 19200.
sim::UnitOptions UnitAt(int baudIndex) {
    sim::UnitOptions unit = EngineFixture::FastUnit();
    unit.baud = Rates[baudIndex];
    return unit;
}

// What the unit received after it announced its reset.
Values AfterReset(const EngineFixture& f) {
    const Values commands = f.UnitCommands();
    // If the unit never got "UPLOAD DONE", lastIndexOf gives -1 and the whole list comes back, so
    // a test that looks for an absent command then also sees the backup's commands.
    return commands.mid(commands.lastIndexOf("UPLOAD DONE") + 1);
}

// Keeps order and repeats, so comparing the result with a list checks both how often a command
// went and in what order.
Values Matching(const Values& commands, const QByteArray& start) {
    Values found;
    for (const QByteArray& command : commands)
        if (command.startsWith(start))
            found << command;
    return found;
}

// The first line of the list is the count of names that follow. One entry keeps the restore short
// in tests that are about something else.
void WriteShortList(const EngineFixture& f) {
    f.WriteConfigList("1\r\nUFQ\r\n");
}
} // namespace

class TstRecoveryRestore : public QObject {
    Q_OBJECT
private slots:
    void unitFoundOnlyAt57600();
    void cycleStartsAgainAt9600();
    void finalRate_data();
    void finalRate();
    void refusedFactoryEntry_data();
    void refusedFactoryEntry();
    void cidEntry_data();
    void cidEntry();
    void starredEntriesArePassedOver();
    void addressGivenBack_data();
    void addressGivenBack();
    void reportAndValuesBack_data();
    void reportAndValuesBack();
    void reportedTimeouts_data();
    void reportedTimeouts();
    void refusedConfigurationEntryIsPassedOver();
    void hyphenReplacementAwaitedAsSent_data();
    void hyphenReplacementAwaitedAsSent();
};

// The unit works at 19200 but comes back from its reset at 57600, the last of the three rates
// tried. Recovery therefore has to fail at 9600 and at the upload rate before it finds the unit,
// and then set it back to 19200.
void TstRecoveryRestore::unitFoundOnlyAt57600() {
    sim::UnitOptions unit = UnitAt(4);
    unit.afterResetBaud = 57600;
    EngineFixture f;
    WriteShortList(f);
    QVERIFY2(Ready(f, unit, 4), qPrintable(f.Problem));
    QVERIFY(f.StartUpload());

    const QList<int16_t> path = f.StepPath();
    const QList<int16_t> recovery{498, 499, 500, 501, 508, 509, 510, 511, 515, 516,
                                  517, 518, 520, 522, 523, 524, 525, 540, 541, 81};
    // Only the stretch from the first 498 on is compared, as long as the expected list; it ends
    // where factory mode is entered again, at 81.
    QCOMPARE(path.mid(path.indexOf(498), recovery.size()), recovery);
    QCOMPARE(f.TicksIn(499), 8);
    QCOMPARE(f.TicksIn(501), 38); // 9600
    QCOMPARE(f.TicksIn(511), 28); // the upload rate
    QCOMPARE(f.TicksIn(516), 8);
    // Two rates are kept apart: index 6 is where the unit was found, 57600, and index 4 is what it
    // must be given back, 19200.
    QCOMPARE(int(f.Engine().RecoveryBaudIndex), 6);
    QCOMPARE(int(f.Engine().FinalBaudIndex), 4);
    // The command carries a code and not the number: 19200 goes as "19K2". It must go exactly
    // once.
    QCOMPARE(Matching(AfterReset(f), "<0001/SBR="), Values{"<0001/SBR=19K2"});
    QCOMPARE(f.Unit().baud, 19200);
    QCOMPARE(f.Text("Label2"), QString("Unit at 19K2 baud, address 0001"));
}

// No Responder is set, so every query times out and the cycle runs through its three rates and
// back to the start.
void TstRecoveryRestore::cycleStartsAgainAt9600() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(4), qPrintable(f.Problem));
    f.Engine().UploadBaudIndex = 4;
    f.Engine().StepNo = 498;
    // One tick takes the engine out of 498, so that the wait below is for its return there and not
    // for the step it starts in.
    f.Tick();
    QVERIFY(f.TickUntilStep(498, 300));
    f.Ticks(10); // 498, the settle ticks, then "RET?" at 9600 again
    // The wait for a reply is shorter at the faster rates: 38 ticks at 9600, 28 at 19200 and 14 at
    // 57600.
    QCOMPARE(f.TicksIn(501), 38);
    QCOMPARE(f.TicksIn(511), 28);
    QCOMPARE(f.TicksIn(518), 14);
    QList<QPair<int, QByteArray>> traffic;
    for (const EngineFixture::Sent& sent : f.Wire())
        traffic.append({sent.Rate, sent.Bytes});
    // Each query is paired with the port's rate when it was sent; the fourth, at 9600 again, shows
    // that the cycle has restarted.
    QCOMPARE(traffic, (QList<QPair<int, QByteArray>>{{9600, "<0001/RET?\r"},
                                                     {19200, "<0001/RET?\r"},
                                                     {57600, "<0001/RET?\r"},
                                                     {9600, "<0001/RET?\r"}}));
    QCOMPARE(f.Text("Label2"), QString("Establishing communications..."));
}

// Two things decide the outcome: the new version, which says whether the starting rate can be
// kept, and the rate the unit is found at, which says whether a command is needed to get there.
void TstRecoveryRestore::finalRate_data() {
    QTest::addColumn<QByteArray>("newVersion");
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<bool>("backAtUploadRate"); // else at 9600 after its reset
    QTest::addColumn<int>("finalIndex");
    QTest::addColumn<Values>("rateCommands");
    QTest::addColumn<QString>("code");
    // Version 2.06 does not keep 38400: the final index drops from 5 to 3, and the unit, found at
    // 38400, has to be told to go to 9600.
    QTest::newRow("2.06 from 38400")
        << QByteArray("2.06") << 5 << true << 3 << Values{"<0001/SBR=9600"} << "9600";
    // From 2.07 the rate is kept, and as the unit is already at 38400 no command goes.
    QTest::newRow("2.07 from 38400") << QByteArray("2.07") << 5 << true << 5 << Values{} << "38K4";
    // The same final rate as above, but the unit is at 9600 after its reset, so it must be sent
    // back up.
    QTest::newRow("2.07 from 38400, back at 9600")
        << QByteArray("2.07") << 5 << false << 5 << Values{"<0001/SBR=38K4"} << "38K4";
    // A version that cannot be read as a number is treated like an old one and ends at 9600.
    QTest::newRow("version not a number")
        << QByteArray("2.x7") << 5 << true << 3 << Values{"<0001/SBR=9600"} << "9600";
    // The number conversion itself would pass over the tab and read 2.1.
    QTest::newRow("version followed by a tab")
        << QByteArray("2.1\t") << 5 << true << 3 << Values{"<0001/SBR=9600"} << "9600";
    // Already at 9600 and staying there, so nothing is sent.
    QTest::newRow("2.06 from 9600") << QByteArray("2.06") << 3 << false << 3 << Values{} << "9600";
}

void TstRecoveryRestore::finalRate() {
    QFETCH(QByteArray, newVersion);
    QFETCH(int, startIndex);
    QFETCH(bool, backAtUploadRate);
    QFETCH(int, finalIndex);
    QFETCH(Values, rateCommands);
    QFETCH(QString, code);
    sim::UnitOptions unit = UnitAt(startIndex);
    unit.newVersion = newVersion.toStdString();
    unit.afterResetAtUploadRate = backAtUploadRate;
    EngineFixture f;
    WriteShortList(f);
    QVERIFY2(Ready(f, unit, startIndex), qPrintable(f.Problem));
    QVERIFY(f.StartUpload());

    QCOMPARE(int(f.Engine().FinalBaudIndex), finalIndex);
    QCOMPARE(Matching(AfterReset(f), "<0001/SBR="), rateCommands);
    // Step 522 belongs to the change of rate and must not be visited when there is nothing to
    // change.
    if (rateCommands.isEmpty())
        QVERIFY(!f.StepPath().contains(522));
    QCOMPARE(f.Unit().baud, Rates[finalIndex]);
    // Port and unit must end at the same rate, or they could no longer understand each other.
    QCOMPARE(int(f.Comms().Serial1.Baudrate()), Rates[finalIndex]);
    QCOMPARE(f.Engine().NewVersion, newVersion);
    QCOMPARE(f.Text("Label2"), "Unit at " + code + " baud, address 0001");
    QCOMPARE(f.Text("Label15"), "Software has changed from 2.05 to " + newVersion);
}

void TstRecoveryRestore::refusedFactoryEntry_data() {
    QTest::addColumn<int>("refusals");
    QTest::newRow("once") << 1;
    QTest::newRow("three times") << 3;
}

void TstRecoveryRestore::refusedFactoryEntry() {
    QFETCH(int, refusals);
    sim::UnitOptions unit = UnitAt(3);
    unit.refuseFactory = refusals;
    EngineFixture f;
    WriteShortList(f);
    QVERIFY2(Ready(f, unit, 3), qPrintable(f.Problem));
    const sim::UnitSnapshot before = f.Unit();
    QVERIFY(f.StartUpload());

    // Each refusal costs one tick in 88 and four in 89 before the entry goes again: three refusals
    // make 3 and 12 ticks, and four "EID=M" commands.
    QCOMPARE(f.TicksIn(88), refusals);
    QCOMPARE(f.TicksIn(89), 4 * refusals);
    const Values restored = AfterReset(f);
    QCOMPARE(Matching(restored, "<0001/EID=M").size(), refusals + 1);
    // The refusals are used up on the first entry, so the second goes once.
    QCOMPARE(Matching(restored, "<0001/EID=S").size(), 1);
    // The refusals hold the restore up but do not cut it short: the index still reaches 7, the
    // number of factory entries of a current unit.
    QCOMPARE(int(f.Engine().FactoryIndex), 7);
    QVERIFY(f.Unit().factory == before.factory);
    QCOMPARE(f.Text("Label10"), QString("Program complete, click on <Close> button"));
}

void TstRecoveryRestore::cidEntry_data() {
    QTest::addColumn<QByteArray>("cid");  // the unit's site identity before the upload
    QTest::addColumn<QByteArray>("sent"); // its restore
    QTest::addColumn<QByteArray>("after");
    const QByteArray hyphens(24, '-');
    QTest::newRow("short identity") << QByteArray("NORTH 7") << "CID=" + hyphens << hyphens;
    // One character short of the full 24, so it is replaced by hyphens like any shorter identity;
    // the row below is the first length that is kept.
    QTest::newRow("23 characters") << QByteArray(23, 'A') << "CID=" + hyphens << hyphens;
    QTest::newRow("24 characters, kept")
        << QByteArray("SOUTH RIDGE RELAY 000012") << QByteArray("CID=SOUTH RIDGE RELAY 000012")
        << QByteArray("SOUTH RIDGE RELAY 000012");
}

void TstRecoveryRestore::cidEntry() {
    QFETCH(QByteArray, cid);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, after);
    sim::UnitOptions unit = UnitAt(3);
    unit.config.emplace_back("CID", cid.toStdString());
    EngineFixture f;
    QVERIFY(f.WriteConfigList("2\r\nUFQ\r\nCID\r\n"));
    QVERIFY2(Ready(f, unit, 3), qPrintable(f.Problem));
    QVERIFY(f.StartUpload());
    // ConfigReplies counts from 1, so CID, second in the list, is at 2. The backup keeps the
    // identity as the unit gave it; the hyphens come in only when it is sent back.
    QCOMPARE(f.Engine().Config.ConfigReplies[2], "CID=" + cid);
    QCOMPARE(Matching(AfterReset(f), "<0001/CID="), Values{"<0001/" + sent});
    QCOMPARE(QByteArray::fromStdString(f.Unit().config.at("CID")), after);
}

void TstRecoveryRestore::starredEntriesArePassedOver() {
    sim::UnitOptions unit = UnitAt(3);
    // The star marks a value that is not to be sent back, both among the factory entries here and
    // in the configuration below.
    unit.factory = {{"EIDM", "*MK3"}, {"UIF", "*0.9"}};
    unit.config = {{"AMP", "*2"}};
    EngineFixture f;
    QVERIFY(f.WriteConfigList("2\r\nUFQ\r\nAMP\r\n"));
    QVERIFY2(Ready(f, unit, 3), qPrintable(f.Problem));
    QVERIFY(f.StartUpload());
    const Values restored = AfterReset(f);
    // The selector letter stands after the "=", so an identity entry is always sent.
    QCOMPARE(Matching(restored, "<0001/EID=M"), Values{"<0001/EID=M*MK3"});
    QVERIFY(Matching(restored, "<0001/UIF").isEmpty());
    QVERIFY(Matching(restored, "<0001/AMP").isEmpty());
    // UFQ is restored after UIF and still goes, so a star passes over its own entry and not the
    // rest.
    QCOMPARE(Matching(restored, "<0001/UFQ="), Values{"<0001/UFQ=451.2500"});
    QCOMPARE(f.Unit().factory.at("UIF"), std::string("1.000")); // the new firmware's own
}

void TstRecoveryRestore::addressGivenBack_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("0001") << "0001";
    QTest::newRow("another address") << "0042";
}

void TstRecoveryRestore::addressGivenBack() {
    QFETCH(QString, address);
    sim::UnitOptions unit = UnitAt(3);
    unit.address = address.toStdString();
    EngineFixture f;
    WriteShortList(f);
    QVERIFY2(Ready(f, unit, 3, address), qPrintable(f.Problem));
    QVERIFY(f.StartUpload());
    const Values restored = AfterReset(f);
    const QByteArray to = "<" + address.toLatin1() + "/";
    const qsizetype leave = restored.indexOf(to + "FAC=D ");
    // Above 0 rules out both a missing command (-1) and one with nothing before it.
    QVERIFY(leave > 0);
    QCOMPARE(Matching(restored, to + "FAC=E ").size(), 1);
    if (address == "0001") {
        // At "0001" there is no address to give back, so leaving factory mode is the last thing
        // sent, and step 153 is not visited.
        QCOMPARE(leave, restored.size() - 1);
        QVERIFY(!f.StepPath().contains(153));
    } else {
        // Factory mode is entered and left under the unit's own address, but the command that
        // gives the address back goes to "0001". For 0042 that is "<0001/SPA=0042", and nothing
        // follows it.
        QCOMPARE(restored.mid(leave + 1), Values{"<0001/SPA=" + address.toLatin1()});
    }
    // The whole list is compared: afterwards the unit must answer at its own address and at no
    // other.
    QCOMPARE(f.Unit().addresses, std::vector<std::string>{address.toStdString()});
    QCOMPARE(f.Text("Label2"), "Unit at 9600 baud, address " + address);
}

void TstRecoveryRestore::reportAndValuesBack_data() {
    QTest::addColumn<bool>("oldEid");
    QTest::addColumn<int>("factoryRestores");
    QTest::newRow("current unit") << false << 7;
    QTest::newRow("old unit: two factory entries") << true << 2;
}

void TstRecoveryRestore::reportAndValuesBack() {
    QFETCH(bool, oldEid);
    QFETCH(int, factoryRestores);
    sim::UnitOptions unit = UnitAt(3);
    unit.oldEid = oldEid;
    EngineFixture f;
    QVERIFY2(Ready(f, unit, 3), qPrintable(f.Problem));
    // Capture has to be on before the upload starts, because the loop lines checked at the end
    // come from both the backup and the restore.
    f.EnableCapture();
    const sim::UnitSnapshot before = f.Unit();
    QVERIFY(f.StartUpload());

    const sim::UnitSnapshot after = f.Unit();
    QVERIFY(after.config == before.config);
    if (oldEid) {
        // An old unit gives only its two EID entries; the rest start at the new firmware's values.
        QCOMPARE(after.factory.at("EIDM"), before.factory.at("EIDM"));
        QCOMPARE(after.factory.at("EIDS"), before.factory.at("EIDS"));
    } else {
        QVERIFY(after.factory == before.factory);
    }
    QVERIFY(!after.factoryMode);
    QCOMPARE(after.version, std::string("2.07"));
    QCOMPARE(after.resets, 1);
    const Values restored = AfterReset(f);
    const qsizetype enter = restored.indexOf("<0001/FAC=E ");
    QVERIFY(enter > 0);
    // The entries directly after "FAC=E " must set values and not ask for them. With seven
    // restores these are enter + 1 to enter + 7, and the first configuration entry is at enter +
    // 8; for an old unit it is at enter + 3.
    for (int i = 1; i <= factoryRestores; ++i)
        QVERIFY(!restored.at(enter + i).endsWith('?'));
    QCOMPARE(restored.at(enter + factoryRestores + 1), QByteArray("<0001/UFQ=451.2500"));

    QVERIFY(f.Text("Label12").isEmpty());
    QVERIFY(f.Text("Label8").isEmpty());
    QCOMPARE(f.Text("Label2"), QString("Unit at 9600 baud, address 0001"));
    QCOMPARE(f.Text("Label15"), QString("Software has changed from 2.05 to 2.07"));
    QCOMPARE(f.Text("Label10"), QString("Program complete, click on <Close> button"));
    QCOMPARE(FontColour(f.Ui().Label10), ColourBlue);
    QCOMPARE(f.Ui().Label10->font().pointSize(), 12);
    // The time taken differs from run to run, so only the start and the end of the text are
    // checked.
    QVERIFY2(f.Text("Label4").startsWith("Upload time was 00:"), qPrintable(f.Text("Label4")));
    QVERIFY(f.Text("Label4").endsWith(" minutes"));
    QVERIFY(f.Reported.isEmpty());

    // Both the backup and the restore end on the reply to the last entry: no loop entry 18.
    Values loops;
    const Values lines = f.CaptureLines();
    for (const QByteArray& line : lines)
        if (line.startsWith("[loop#]"))
            loops << line;
    Values numbered;
    for (int i = 1; i <= 17; ++i)
        numbered << "[loop#]" + QByteArray::number(i);
    // The second run from 1 to 17 is the restore's, which makes 34 lines in all.
    for (int i = 1; i <= 17; ++i)
        numbered << "[loop#]" + QByteArray::number(i);
    QCOMPARE(loops, numbered);
    // Factory mode is entered once before the unit's reset and once after it, but left by command
    // only at the end.
    QCOMPARE(lines.count(" Factory mode enabled"), 2);
    QCOMPARE(lines.count(" Factory mode disabled"), 1);
}

void TstRecoveryRestore::reportedTimeouts_data() {
    QTest::addColumn<int>("startStep");
    QTest::addColumn<QString>("message");
    QTest::newRow("factory mode again")
        << 81 << "Timed out waiting for response to enter factory mode.";
    QTest::newRow("leaving factory mode")
        << 148 << "Timed out waiting for response to exit factory mode.";
    // The final rate's wait has no description of its own.
    QTest::newRow("final rate") << 65 << "Timed out waiting for Resetting Unit";
}

// Each row drops the engine into the step that sends the command and lets the reply stay away. The
// run must end at step 99 with the row's message, and the warning not to interrupt must be gone.
void TstRecoveryRestore::reportedTimeouts() {
    QFETCH(int, startStep);
    QFETCH(QString, message);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(5), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    // With both at 38400 and the scripted unit answering at 9600 with 2.07, the row that starts at
    // 65 must end on "SBR=38K4", the command left unanswered.
    engine.UploadBaudIndex = 5;
    engine.StartBaudIndex = 5;
    engine.Block.UploadFinished = true; // the last block has gone
    // A unit that announces its reset and answers at "0001" at 9600 with version 2.07, and
    // takes nothing else.
    f.Responder = [](const EngineFixture::Sent& sent) -> QByteArray {
        if (sent.Bytes == "UPLOAD DONE\r")
            return ">0001/RESETTING\r\n";
        if (sent.Bytes == "<0001/RET?\r" && sent.Rate == 9600)
            return ">0001/RET=MERO-KOVI CTRL  2.07\r\n";
        return {};
    };
    // Set by hand, since the steps that lead up to the start step are not run; otherwise the check
    // that it is cleared would prove nothing.
    f.Ui().Label10->setText("DO NOT INTERRUPT UPLOAD");
    engine.StepNo = int16_t(startStep);
    QVERIFY(f.TickUntilIdle(500));
    QCOMPARE(f.History().back().Step, int16_t(99));
    QCOMPARE(f.Text("Label2"), message);
    QVERIFY(f.Text("Label10").isEmpty());
    if (startStep == 65)
        QCOMPARE(f.Wire().back().Bytes, QByteArray("<0001/SBR=38K4\r"));
}

void TstRecoveryRestore::refusedConfigurationEntryIsPassedOver() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    // Starting at step 110 passes over recovery and the backup, so the test supplies what they
    // would have left: the port at 9600 with its reply wait, the final rate and the stored
    // replies.
    engine.ReplyTimeout = engine.SetCommsPort(3);
    engine.FinalBaudIndex = 3;
    ConfigList& config = engine.Config;
    config.ConfigCount = 3;
    // The entries count from 1 up to ConfigCount; index 0 is not filled.
    config.ConfigReplies[1] = "UFQ=451.2500";
    config.ConfigReplies[2] = "AMP=2";
    config.ConfigReplies[3] = "XRF=7";
    // Takes every entry but AMP, which it refuses with "#"; leaves factory mode.
    f.Responder = [](const EngineFixture::Sent& sent) -> QByteArray {
        // Takes off the closing "\r" and the six characters of "<0001/", so "<0001/AMP=2\r"
        // becomes "AMP=2".
        const QByteArray command = sent.Bytes.chopped(1).mid(6);
        if (command.startsWith("AMP="))
            return ">0001/AMP#\r\n";
        // The command ends in a space that the reply does not have, so it cannot simply be echoed
        // like the others.
        if (command == "FAC=D ")
            return ">0001/FAC=D\r\n";
        return ">0001/" + command + "\r\n";
    };
    engine.StepNo = 110;
    QVERIFY(f.TickUntilIdle(500));
    // 155 is the end of a completed run; a timeout would have ended it at 99.
    QCOMPARE(f.History().back().Step, int16_t(155));
    Values sent;
    for (const EngineFixture::Sent& s : f.Wire())
        sent << s.Bytes;
    // The refusal is an answer, not a lost reply: nothing would change if it went again.
    QCOMPARE(sent,
             (Values{"<0001/UFQ=451.2500\r", "<0001/AMP=2\r", "<0001/XRF=7\r", "<0001/FAC=D \r"}));
    // Passed over after its wait: the next entry follows, the report comes.
    QCOMPARE(Matching(sent, "<0001/XRF=").size(), 1);
    QVERIFY(sent.indexOf("<0001/XRF=7\r") > sent.lastIndexOf("<0001/AMP=2\r"));
    QCOMPARE(f.Text("Label2"), QString("Unit at 9600 baud, address 0001"));
    // The unit keeps the new firmware's value: the report says so.
    QCOMPARE(f.Text("Label10"), QString("Program complete, but not restored: AMP. Check the "
                                        "unit, then click on <Close> button"));
}

void TstRecoveryRestore::hyphenReplacementAwaitedAsSent_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("stored as a set command") << QByteArray("CID=NORTH 7");
    // The unit's reply to the query did not begin with "CID=": the replacement goes all the same.
    QTest::newRow("stored as a query") << QByteArray("CID?");
}

void TstRecoveryRestore::hyphenReplacementAwaitedAsSent() {
    QFETCH(QByteArray, stored);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    engine.ReplyTimeout = engine.SetCommsPort(3);
    engine.FinalBaudIndex = 3;
    // CID is the only entry, so the hyphens and the command to leave factory mode are all that may
    // go out.
    engine.Config.ConfigCount = 1;
    engine.Config.ConfigReplies[1] = stored;
    // Answers every command with what it was sent, as a unit that takes it.
    f.Responder = [](const EngineFixture::Sent& sent) -> QByteArray {
        // The echo holds the hyphens that were sent and not the stored text. An engine that waited
        // for "CID=NORTH 7" would never see its reply, and the entry would go again or be reported
        // as not restored.
        return ">0001/" + sent.Bytes.chopped(1).mid(6) + "\r\n";
    };
    engine.StepNo = 110;
    QVERIFY(f.TickUntilIdle(500));
    Values sent;
    for (const EngineFixture::Sent& s : f.Wire())
        sent << s.Bytes;
    // The expected traffic is the same for both rows: what was stored does not change what is
    // sent, as neither holds an identity of 24 characters.
    QCOMPARE(sent, (Values{"<0001/CID=" + QByteArray(24, '-') + "\r", "<0001/FAC=D \r"}));
    QCOMPARE(f.Text("Label10"), QString("Program complete, click on <Close> button"));
}

QTEST_MAIN(TstRecoveryRestore)
#include "tst_recovery_restore.moc"
