// The configuration backup and the factory mode entry, against the simulated unit: what is
// saved from each reply, how many factory entries are read, and lost replies.
#include "support/engine_fixture.h"
#include "support/hex_image.h"
#include "ui_form1.h"

#include <QtTest>

namespace {
using Values = QList<QByteArray>;

// The order is part of the test: queries are expected in this sequence, and the entry at index i
// is matched with saved reply i + 1.
const Values BuiltInMnemonics{"UFQ", "DFQ", "UAT", "DAT", "AMP", "UMU", "DMU", "CLD", "AFR",
                              "LCS", "LCW", "LFL", "REF", "USA", "DSA", "CID", "XRF"};

// Started and ready for START UPLOAD, with a small image.
bool Ready(EngineFixture& f, const sim::UnitOptions& unit) {
    if (!f.StartWithUnit(unit, 3))
        return false;
    const QString image = f.Dir() + "/small.h86";
    return HexImage::WriteFile(image, HexImage::SeededLayout({12})) && f.ReadyForUpload(image);
}

// START UPLOAD, then ticks until the download begins (or the engine stops).
bool RunBackup(EngineFixture& f) {
    // Step 0 also ends the wait, so an engine that stops early fails at once instead of using up
    // the ticks. The second test of StepNo then tells the two endings apart: only step 62 counts
    // as success.
    f.Form1().BtnStartRunClick();
    return f.TickUntil([&f] { return f.Engine().StepNo == 62 || f.Engine().StepNo == 0; }, 2000) &&
           f.Engine().StepNo == 62;
}

// The engine's lists count from 1; slot 0 is left out, which leaves seven entries to compare.
Values Entries(const std::array<QByteArray, 8>& list) {
    return Values(list.begin() + 1, list.end());
}
} // namespace

// Each test prepares a simulated unit, lets the engine run from START UPLOAD to the start of the
// download at step 62, and then compares the engine's lists with what the unit holds and the
// commands it heard. Lost replies are arranged in the unit's options before it starts. Two tests
// differ: the list file test runs on through the restore, and the last one ends before step 62 is
// reached.
class TstConfigBackup : public QObject {
    Q_OBJECT
private slots:
    void configurationSavedFromEachReply();
    void listFileWithAnUnknownMnemonic();
    void factoryEntries_data();
    void factoryEntries();
    void firstFactoryEntryUnanswered_data();
    void firstFactoryEntryUnanswered();
    void factoryModeNotEntered();
};

void TstConfigBackup::configurationSavedFromEachReply() {
    EngineFixture f;
    QVERIFY2(Ready(f, EngineFixture::FastUnit()), qPrintable(f.Problem));
    f.EnableCapture();
    f.Form1().BtnStartRunClick();
    // A single tick, because the first message has to be seen before the later ones replace it.
    f.Tick();
    QCOMPARE(f.Text("Label2"), QString("Reading configuration..."));
    QVERIFY(f.TickUntilStep(62, 2000));
    QCOMPARE(f.Text("Label2"), QString("Reading factory settings..."));

    const sim::UnitSnapshot unit = f.Unit();
    const ConfigList& config = f.Engine().Config;
    QCOMPARE(int(config.ConfigCount), 17);
    Values expected;
    Values saved;
    for (int i = 1; i <= 17; ++i) {
        const QByteArray& mnemonic = BuiltInMnemonics.at(i - 1);
        expected << mnemonic + "=" +
                        QByteArray::fromStdString(unit.config.at(mnemonic.toStdString()));
        saved << config.ConfigReplies[i];
    }
    QCOMPARE(saved, expected);
    // The slot after the last setting stays empty: nothing is stored beyond ConfigCount.
    QVERIFY(config.ConfigReplies[18].isEmpty());

    // The whole conversation in order: one RET? from checking the address, 17 settings, the entry
    // to factory mode and seven factory queries, 26 commands in all. Comparing the complete list
    // also catches a query sent twice.
    Values sent{"<0001/RET?"};
    for (const QByteArray& mnemonic : BuiltInMnemonics)
        sent << "<0001/" + mnemonic + "?";
    sent << "<0001/FAC=E ";
    for (const char* query : {"EID?M", "EID?S", "EID?T", "UIF?", "DIF?", "UBA?", "DBA?"})
        sent << QByteArray("<0001/") + query;
    QCOMPARE(f.UnitCommands(), sent);
    QVERIFY(f.Unit().factoryMode);
    QVERIFY(f.Engine().UploadStartTime > 0);

    Values loops;
    for (const QByteArray& line : f.CaptureLines())
        if (line.startsWith("[loop#]"))
            loops << line;
    // The capture must number the settings from 1 to 17 without a gap or a repeat.
    Values numbered;
    for (int i = 1; i <= 17; ++i)
        numbered << "[loop#]" + QByteArray::number(i);
    QCOMPARE(loops, numbered);
}

void TstConfigBackup::listFileWithAnUnknownMnemonic() {
    EngineFixture f;
    // The first line is the number of mnemonics that follow, and it has to come back as
    // ConfigCount.
    QVERIFY(f.WriteConfigList("3\r\nUFQ\r\nZZZ\r\nCID\r\n"));
    QVERIFY2(Ready(f, EngineFixture::FastUnit()), qPrintable(f.Problem));
    QVERIFY(RunBackup(f));
    const ConfigList& config = f.Engine().Config;
    QCOMPARE(int(config.ConfigCount), 3);
    // A refusal is kept as it came; the restore passes over it.
    QCOMPARE(Values(config.ConfigReplies.begin() + 1, config.ConfigReplies.begin() + 4),
             (Values{"UFQ=451.2500", "ZZZ?", "CID=KOVI LINK NORTH RIDGE 07"}));
    QVERIFY(f.TickUntilIdle(3000));
    const Values commands = f.UnitCommands();
    // Only the commands from the last entry to factory mode onwards are the restore. The ZZZ?
    // query of the backup comes before it and would fail the check below if the whole list were
    // searched.
    const Values restored = commands.mid(commands.lastIndexOf("<0001/FAC=E "));
    QVERIFY(restored.contains("<0001/UFQ=451.2500"));
    QVERIFY(restored.contains("<0001/CID=KOVI LINK NORTH RIDGE 07"));
    for (const QByteArray& command : restored)
        QVERIFY2(!command.contains("ZZZ"), command.constData());
}

void TstConfigBackup::factoryEntries_data() {
    QTest::addColumn<bool>("oldEid");
    QTest::addColumn<QByteArray>("uif"); // the unit's UIF value; empty: its usual one
    QTest::addColumn<int>("count");
    QTest::addColumn<Values>("queries");
    QTest::addColumn<Values>("replies");

    // An answered query is replaced by the command that sets the value again. The reply is kept
    // without its prefix, which for EID includes the letter asked for: EID?M answered by
    // EID=MMK3-4410 leaves MK3-4410.
    QTest::newRow("current unit") << false << QByteArray() << 7
                                  << Values{"EID=MMK3-4410", "EID=SSN123457", "EID=TT7-2021",
                                            "UIF=0.943",     "DIF=0.951",     "UBA=+03",
                                            "DBA=-02"}
                                  << Values{"MK3-4410", "SN123457", "T7-2021", "0.943",
                                            "0.951",    "+03",      "-02"};
    // After two entries the reading stops: the other five slots still hold their queries, with
    // empty replies.
    QTest::newRow("old unit: only two entries")
        << true << QByteArray() << 2
        << Values{"EID=MX", "EID=SSN123457", "EID?T", "UIF?", "DIF?", "UBA?", "DBA?"}
        << Values{"X", "SN123457", "", "", "", "", ""};
    // 60 characters, of which the engine keeps 50: "1." and 48 fives. The set command is built
    // from the cut value too.
    const QByteArray longValue = QByteArray("1.") + QByteArray(58, '5');
    QTest::newRow("value cut to 50")
        << false << longValue << 7
        << Values{"EID=MMK3-4410", "EID=SSN123457", "EID=TT7-2021", "UIF=" + longValue.left(50),
                  "DIF=0.951",     "UBA=+03",       "DBA=-02"}
        << Values{"MK3-4410", "SN123457", "T7-2021", longValue.left(50), "0.951", "+03", "-02"};
}

void TstConfigBackup::factoryEntries() {
    QFETCH(bool, oldEid);
    QFETCH(QByteArray, uif);
    QFETCH(int, count);
    QFETCH(Values, queries);
    QFETCH(Values, replies);
    sim::UnitOptions unit = EngineFixture::FastUnit();
    unit.oldEid = oldEid;
    if (!uif.isEmpty())
        unit.factory.emplace_back("UIF", uif.toStdString());
    EngineFixture f;
    QVERIFY2(Ready(f, unit), qPrintable(f.Problem));
    QVERIFY(RunBackup(f));
    QCOMPARE(int(f.Engine().FactoryCount), count);
    QCOMPARE(Entries(f.Engine().FactoryQueries), queries);
    QCOMPARE(Entries(f.Engine().FactoryReplies), replies);
    const Values commands = f.UnitCommands();
    // Each counted entry was asked for once and nothing was asked beyond the count. For the
    // current unit, "FAC=E " is at index 18 of 26 commands: 26 - 18 - 1 = 7.
    QCOMPARE(commands.size() - commands.indexOf("<0001/FAC=E ") - 1, count);
}

void TstConfigBackup::firstFactoryEntryUnanswered_data() {
    QTest::addColumn<QList<int>>("lost"); // which "EID" commands go unanswered
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("lost once: asked again") << QList<int>{1} << QByteArray("EID=MMK3-4410");
    QTest::newRow("lost on all three tries") << QList<int>{1, 2, 3} << QByteArray("EID!");
}

void TstConfigBackup::firstFactoryEntryUnanswered() {
    QFETCH(QList<int>, lost);
    QFETCH(QByteArray, entry);
    sim::UnitOptions unit = EngineFixture::FastUnit();
    // The numbers count EID commands of every kind. With 1, 2 and 3 ignored, all three tries of
    // EID?M are lost, and EID?S, the fourth, is answered.
    unit.ignored["EID"] = std::set<int>(lost.begin(), lost.end());
    EngineFixture f;
    QVERIFY2(Ready(f, unit), qPrintable(f.Problem));
    QVERIFY(RunBackup(f));
    // One more than the lost tries while a try remains: one lost gives 1 + 1 = 2 queries. Three
    // lost give 3 + 0, as there is no fourth try.
    QCOMPARE(int(f.UnitCommands().count("<0001/EID?M")), lost.size() + (lost.size() < 3));
    const StepEngine& engine = f.Engine();
    QCOMPARE(int(engine.FactoryCount), 7);
    // An entry given up is marked "EID!" in its slot and still counted, so the six after it keep
    // their places.
    QCOMPARE(Entries(engine.FactoryQueries),
             (Values{entry, "EID=SSN123457", "EID=TT7-2021", "UIF=0.943", "DIF=0.951", "UBA=+03",
                     "DBA=-02"}));
    QCOMPARE(engine.FactoryReplies[1].isEmpty(), lost.size() == 3);
}

void TstConfigBackup::factoryModeNotEntered() {
    sim::UnitOptions unit = EngineFixture::FastUnit();
    // One RET? and 17 settings make "FAC=E " the 19th command. A second try would be the 20th,
    // which is no multiple of 19, so ending in a timeout shows that the command is not repeated.
    unit.dropEvery = 1 + 17 + 1; // "FAC=E "
    EngineFixture f;
    QVERIFY2(Ready(f, unit), qPrintable(f.Problem));
    QVERIFY(f.StartUpload(2000));
    QCOMPARE(f.History().back().Step, int16_t(99));
    QCOMPARE(f.TicksIn(45), 40); // no rate has been set since start-up
    QCOMPARE(f.Text("Label2"), QString("Timed out waiting for response to enter factory mode."));
    // This label carries the completion message after a full upload, so it has to stay empty here.
    QVERIFY(f.Text("Label10").isEmpty());
    QVERIFY(!f.Unit().factoryMode);
}

QTEST_MAIN(TstConfigBackup)
#include "tst_config_backup.moc"
