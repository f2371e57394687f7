// A reply lost on the line must not cost the unit a setting: unanswered backup queries and
// restore commands are sent again, an entry lost after all its tries is named in a red final
// report, and the saved entries are on disk before the download starts (tst_backup_guard: where
// they cannot be saved).
#include "app/label_colour.h"
#include "support/engine_fixture.h"
#include "support/hex_image.h"
#include "ui_form1.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

namespace {
using Values = QList<QByteArray>;

const QString Complete = QStringLiteral("Program complete, click on <Close> button");

// The unit checked at 9600, a one-segment image chosen: ready for START UPLOAD.
bool Ready(EngineFixture& f, const sim::UnitOptions& unit) {
    if (!f.StartWithUnit(unit, 3))
        return false;
    const QString image = f.Dir() + "/image.h86";
    return HexImage::WriteFile(image, HexImage::SeededLayout({12})) && f.ReadyForUpload(image);
}

int Count(const Values& commands, const QByteArray& command) {
    return int(std::count(commands.begin(), commands.end(), command));
}

// The unit's settings as "MNEMONIC=value" set commands, factory entries in the tool's order.
Values SetCommands(const sim::UnitSnapshot& unit) {
    Values commands;
    for (const char* key : {"EIDM", "EIDS", "EIDT", "UIF", "DIF", "UBA", "DBA"}) {
        const QByteArray name(key);
        const auto value = unit.factory.find(key);
        if (value == unit.factory.end())
            continue;
        const QByteArray mnemonic = name.left(3);
        commands << mnemonic + "=" + name.mid(3) + QByteArray::fromStdString(value->second);
    }
    return commands;
}
} // namespace

class TstNothingLost : public QObject {
    Q_OBJECT
private slots:
    void lostRepliesAskedAgain_data();
    void lostRepliesAskedAgain();
    void entriesNeverAnswered_data();
    void entriesNeverAnswered();
    void listEndingBeforeItsCount();
    void backupFileHoldsTheRestore();
};

void TstNothingLost::lostRepliesAskedAgain_data() {
    QTest::addColumn<QByteArray>("mnemonic");
    QTest::addColumn<QList<int>>("lost");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("sends");
    // Commands of a mnemonic are counted from power-up: the backup's query comes first, the
    // restore's set command after it.
    QTest::newRow("configuration query, third try")
        << QByteArray("UFQ") << QList<int>{1, 2} << QByteArray("<0001/UFQ?") << 3;
    QTest::newRow("factory query, third try")
        << QByteArray("UIF") << QList<int>{1, 2} << QByteArray("<0001/UIF?") << 3;
    QTest::newRow("EID query, second try")
        << QByteArray("EID") << QList<int>{1} << QByteArray("<0001/EID?M") << 2;
    QTest::newRow("configuration restore, second try")
        << QByteArray("CID") << QList<int>{2} << QByteArray("<0001/CID=KOVI LINK NORTH RIDGE 07")
        << 2;
    QTest::newRow("factory restore, third try")
        << QByteArray("DBA") << QList<int>{2, 3} << QByteArray("<0001/DBA=-02") << 3;
}

void TstNothingLost::lostRepliesAskedAgain() {
    QFETCH(QByteArray, mnemonic);
    QFETCH(QList<int>, lost);
    QFETCH(QByteArray, command);
    QFETCH(int, sends);
    sim::UnitOptions unit = EngineFixture::FastUnit();
    unit.ignored[mnemonic.toStdString()] = std::set<int>(lost.begin(), lost.end());
    EngineFixture f;
    QVERIFY2(Ready(f, unit), qPrintable(f.Problem));
    f.EnableCapture();
    const sim::UnitSnapshot before = f.Unit();
    QVERIFY(f.StartUpload());

    const Values commands = f.UnitCommands();
    QCOMPARE(Count(commands, command), sends);
    const sim::UnitSnapshot after = f.Unit();
    QVERIFY(after.config == before.config);
    QVERIFY(after.factory == before.factory);
    QCOMPARE(f.Text("Label10"), Complete);
    QCOMPARE(FontColour(f.Ui().Label10), ColourBlue);
    const Values capture = f.CaptureLines();
    QCOMPARE(int(std::count_if(capture.begin(), capture.end(),
                               [](const QByteArray& line) { return line.startsWith("[retry]"); })),
             sends - 1);
    QVERIFY(!capture.join('\n').contains("[lost]"));
}

void TstNothingLost::entriesNeverAnswered_data() {
    QTest::addColumn<QStringList>("ignored");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QStringList>("captured");
    QTest::newRow("one configuration entry")
        << QStringList{"UFQ"} << "UFQ" << QStringList{"[lost]UFQ not read"};
    QTest::newRow("configuration and factory entries")
        << QStringList{"CID", "UIF"} << "CID, UIF"
        << QStringList{"[lost]CID not read", "[lost]UIF not read"};
    QTest::newRow("the EID entries")
        << QStringList{"EID"} << "EID M, EID S, EID T"
        << QStringList{"[lost]EID M not read", "[lost]EID S not read", "[lost]EID T not read"};
}

void TstNothingLost::entriesNeverAnswered() {
    QFETCH(QStringList, ignored);
    QFETCH(QString, named);
    QFETCH(QStringList, captured);
    sim::UnitOptions unit = EngineFixture::FastUnit();
    for (const QString& mnemonic : ignored)
        unit.ignored[mnemonic.toStdString()] = {};
    EngineFixture f;
    QVERIFY2(Ready(f, unit), qPrintable(f.Problem));
    f.EnableCapture();
    QVERIFY(f.StartUpload());

    QCOMPARE(f.Text("Label10"), "Program complete, but not restored: " + named +
                                    ". Check the unit, then click on <Close> button");
    QCOMPARE(FontColour(f.Ui().Label10), ColourRed);
    QCOMPARE(f.Ui().Label10->font().pointSize(), 12);
    // The rest of the report stands as it always does.
    QCOMPARE(f.Text("Label15"), QString("Software has changed from 2.05 to 2.07"));
    QVERIFY(f.Text("Label4").startsWith("Upload time was "));
    QVERIFY(f.Reported.isEmpty());
    const Values capture = f.CaptureLines();
    for (const QString& line : captured)
        QVERIFY2(capture.contains(line.toLatin1()), qPrintable(line));
    // Three tries each, and nothing sent to restore what was never read.
    const Values commands = f.UnitCommands();
    for (const QString& mnemonic : ignored) {
        const QByteArray to = "<0001/" + mnemonic.toLatin1();
        Values sent;
        for (const QByteArray& command : commands)
            if (command.startsWith(to))
                sent << command;
        QVERIFY2(sent.size() % 3 == 0 && !sent.isEmpty(), qPrintable(mnemonic));
        for (const QByteArray& command : sent)
            QVERIFY2(command.at(to.size()) == '?', command.constData());
    }
}

void TstNothingLost::listEndingBeforeItsCount() {
    // Three entries counted, two listed: the third has no mnemonic. It is asked once, as the list
    // says, and neither asked again nor named in the report.
    EngineFixture f;
    QVERIFY(f.WriteConfigList("3\r\nUFQ\r\nAMP\r\n"));
    QVERIFY2(Ready(f, EngineFixture::FastUnit()), qPrintable(f.Problem));
    QVERIFY(f.StartUpload());
    QCOMPARE(Count(f.UnitCommands(), "<0001/"), 1);
    QCOMPARE(f.Text("Label10"), Complete);
    QCOMPARE(FontColour(f.Ui().Label10), ColourBlue);
}

void TstNothingLost::backupFileHoldsTheRestore() {
    EngineFixture f;
    QVERIFY2(Ready(f, EngineFixture::FastUnit()), qPrintable(f.Problem));
    const sim::UnitSnapshot unit = f.Unit();
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    f.Form1().BtnStartRunClick();
    QVERIFY(f.TickUntilStep(63, 3000)); // "CCC=..." has just been sent

    const QStringList files =
        QDir(f.ProgramDir()).entryList({"Backup-*.txt"}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 1);
    const QRegularExpressionMatch name =
        QRegularExpression("^Backup-0001-(\\d{8}-\\d{6})\\.txt$").match(files.first());
    QVERIFY2(name.hasMatch(), qPrintable(files.first()));
    const QDateTime stamp = QDateTime::fromString(name.captured(1), "yyyyMMdd-HHmmss");
    QVERIFY(stamp >= started.addMSecs(-started.time().msec()));
    QVERIFY(stamp <= QDateTime::currentDateTime());

    QFile file(f.ProgramDir() + "/" + files.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.endsWith("\r\n"));
    Values lines = content.split('\n');
    lines.removeLast(); // after the last line feed
    for (QByteArray& line : lines) {
        QVERIFY(line.endsWith('\r'));
        line.chop(1);
    }

    // Factory mode around the factory entries, then the configuration, as the restore sends
    // them; every value as the unit held it.
    Values expected{"FAC=E "};
    expected << SetCommands(unit);
    for (const char* key : {"UFQ", "DFQ", "UAT", "DAT", "AMP", "UMU", "DMU", "CLD", "AFR", "LCS",
                            "LCW", "LFL", "REF", "USA", "DSA", "CID", "XRF"})
        expected << QByteArray(key) + "=" + QByteArray::fromStdString(unit.config.at(key));
    expected << "FAC=D ";
    QCOMPARE(lines, expected);

    // And the restore sends exactly these.
    QVERIFY(f.TickUntilIdle(20000));
    QCOMPARE(f.Text("Label10"), Complete);
    const Values commands = f.UnitCommands();
    Values restored = commands.mid(commands.lastIndexOf("<0001/FAC=E "));
    restored = restored.mid(0, restored.indexOf("<0001/FAC=D ") + 1);
    for (QByteArray& command : restored)
        command.remove(0, 6);
    QCOMPARE(restored, expected);
}

QTEST_MAIN(TstNothingLost)
#include "tst_nothing_lost.moc"
