// The check of the chosen image as the engine runs it: what the file panel shows for each file
// it refuses, what the run panel shows for one it takes, where the upload will start reading,
// and that nothing goes to the unit while a file is checked.
#include "app/label_colour.h"
#include "files/choose_fn.h"
#include "support/engine_fixture.h"
#include "support/hex_image.h"
#include "support/not_a_file.h"
#include "ui_form1.h"

#include <QLocale>
#include <QtTest>

using namespace HexImage;

namespace {

QByteArray Joined(const QList<QByteArray>& lines) {
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + "\r\n";
    return text;
}

// Data record n of a segment: 16 seeded bytes at the offset where the block model puts them.
QByteArray Data(int n, int offset = -1) {
    return DataRecord(uint16_t(offset < 0 ? 16 * n : offset), SeededBytes(uint32_t(n), 16));
}

QByteArray Replaced(QByteArray line, int position, const QByteArray& with) {
    return line.replace(position - 1, with.size(), with);
}

QString Refused(int line, const QString& reason) {
    return QStringLiteral("Line %1: %2. Cannot use. Choose again.").arg(line).arg(reason);
}

// A checked image with the engine idle on the address panel; nothing is answered.
bool Checked(EngineFixture& f, const QByteArray& text, const QString& name = "image.h86") {
    const QString path = f.Dir() + "/" + name;
    if (!WriteFile(path, text)) {
        f.Problem = "cannot write " + path;
        return false;
    }
    return f.ChooseImage(name);
}

} // namespace

class TstFileCheck : public QObject {
    Q_OBJECT
private slots:
    void fileRefusedOnThePanel_data();
    void fileRefusedOnThePanel();
    void fileTakenForTheUpload_data();
    void fileTakenForTheUpload();
    void blockCountAndExpectedTime_data();
    void blockCountAndExpectedTime();
    void fileGoneBeforeTheCheck();
    void notAFileIsNeverOpened_data();
    void notAFileIsNeverOpened();
    void choosingAgainAfterARefusal();
};

void TstFileCheck::fileRefusedOnThePanel_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message"); // Label7, in red
    const QByteArray first = SegmentRecord(0);
    const QString format = QStringLiteral("Bad Data File format. Cannot use. Choose again.");

    // The first line, as the upload has always checked it.
    QTest::newRow("empty file") << QByteArray() << "Bad first line ";
    QTest::newRow("first line of 8 characters")
        << Joined({":0200000", Data(0)}) << "Bad first line :0200000";
    QTest::newRow("data record first") << Joined({Data(0), Data(1)}) << format;
    QTest::newRow("no start code first") << Joined({"x020000020000FC", Data(0)}) << format;

    // Records that the block model would put into the unit wrongly.
    QTest::newRow("not a hexadecimal digit")
        << Joined({first, Data(0), Replaced(Data(1), 15, "x")})
        << Refused(3, "\"x\" at position 15 is not a hexadecimal digit");
    QTest::newRow("checksum") << Joined({first, Replaced(Data(0), 42,
                                                         Data(0).mid(41, 2) == "00" ? "01" : "00")})
                              << Refused(2, "checksum does not add up");
    QTest::newRow("byte count against length")
        << Joined({first, Data(0), Replaced(Data(1), 2, "11")})
        << Refused(3, "the byte count does not match the record's length");
    QTest::newRow("more than 16 data bytes") << Joined({first, DataRecord(0, SeededBytes(3, 32))})
                                             << Refused(2, "more than 16 data bytes");
    QTest::newRow("gap") << Joined({first, Data(0), Data(2)})
                         << Refused(3, "gap in the data: load offset 0020 where 0010 was expected");
    QTest::newRow("out of order")
        << Joined({first, Data(0), Data(1), Data(0)})
        << Refused(4, "data out of order: load offset 0000 where 0020 was expected");
    QTest::newRow("short record before the last")
        << Joined({first, DataRecord(0, SeededBytes(1, 8)), DataRecord(8, SeededBytes(2, 8))})
        << Refused(2, "a record of fewer than 16 bytes before the end of its segment");
    QTest::newRow("third segment record")
        << Joined({first, Data(0), SegmentRecord(0x1000), Data(0), SegmentRecord(0x2000), Data(0)})
        << Refused(5, "a third segment record would put data back onto the second segment");
}

void TstFileCheck::fileRefusedOnThePanel() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    QVERIFY2(Checked(f, text), qPrintable(f.Problem));
    QCOMPARE(f.StepPath(), (QList<int16_t>{41, 42}));
    QCOMPARE(f.Text("Label7"), message);
    QCOMPARE(FontColour(f.Ui().Label7), ColourRed);
    QVERIFY(!f.Ui().RunBox->isVisible());
    QVERIFY(f.Text("Label12").startsWith("Port is open")); // no finding error
    QVERIFY(f.TakeSent().isEmpty());
    QVERIFY(f.Reported.isEmpty());
}

void TstFileCheck::fileTakenForTheUpload_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("secondLine"); // where the upload starts reading
    const QByteArray first = SegmentRecord(0);

    QTest::newRow("one segment") << Text(SeededLayout({20})) << Lines(SeededLayout({20})).at(1);
    QTest::newRow("first line of exactly 9 characters")
        << Joined({":02000002", Data(0), EndRecord()}) << Data(0);
    // The segment values are not read: every type-02 record moves the data to 0x10000.
    QTest::newRow("segment values not read")
        << Joined({":020000020FF0FD", Data(0), ":020000023000CC", Data(0), EndRecord()}) << Data(0);
    QTest::newRow("other record types and short lines skipped")
        << Joined({first, Data(0), Record(5, 0, QByteArray("\x00\x00\x12\x34", 4)), "", ":10",
                   Data(1)})
        << Data(0);
    QTest::newRow("no end record") << Joined({first, Data(0), Data(1)}) << Data(0);
    QTest::newRow("lower-case digits")
        << Joined({first, Data(0).toLower(), EndRecord()}) << Data(0).toLower();
    QTest::newRow("short record last")
        << Joined({first, Data(0), DataRecord(16, "abc")}) << Data(0);
}

void TstFileCheck::fileTakenForTheUpload() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, secondLine);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    f.Form1().HelpContextNo = 5;
    QVERIFY2(Checked(f, text), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    QCOMPARE(int(engine.StepNo), 0);
    QVERIFY2(f.Text("Label7").isEmpty(), qPrintable(f.Text("Label7")));
    QCOMPARE(f.Text("Label15"), QString("File open, format good: image.h86"));
    QCOMPARE(FontColour(f.Ui().Label15), ColourBlue);
    QVERIFY(f.Ui().RunBox->isVisible());
    QVERIFY(f.Ui().BtnStartRun->isVisible());
    QVERIFY(!f.Ui().Label10->isVisible());
    QCOMPARE(int(f.Form1().HelpContextNo), 6);
    QVERIFY(f.TakeSent().isEmpty());

    // The file stays open after its first line: the first block is built from the second.
    QVERIFY(engine.ImageFileOpen);
    QVERIFY(!engine.Image.AtEnd());
    QCOMPARE(engine.Image.ReadLine(), secondLine);
}

void TstFileCheck::blockCountAndExpectedTime_data() {
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("records");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<int>("padding"); // characters of a line after the end record
    QTest::addColumn<int>("blocks");  // the frames the download sends
    QTest::addColumn<QString>("minutes");
    const QString point = QLocale::system().decimalPoint();
    const QByteArray crlf = "\r\n";
    // 17 bytes of first line, 13 of end record: 799 records and 13 more characters (with their
    // line end 15) make 36000 bytes, where the size and the frames agree.
    QTest::newRow("36000 bytes at 9600")
        << 3 << 799 << crlf << 13 << 100 << "0" + point + "5 minutes";
    QTest::newRow("one part block, under 360 bytes") << 3 << 7 << crlf << 0 << 1 << "0 minutes";
    QTest::newRow("487 blocks at 38400: singular") << 5 << 3896 << crlf << 0 << 487 << "1 minute";
    QTest::newRow("487 blocks at 1200") << 0 << 3896 << crlf << 0 << 487 << "10 minutes";
    // The file's size would say 97 blocks, and the download would show "block 100 of 97".
    QTest::newRow("LF line ends") << 3 << 800 << QByteArray("\n") << 0 << 100
                                  << "0" + point + "5 minutes";
    // The size would say more blocks than 16 bits hold: a count and a time below zero.
    QTest::newRow("text after the end record")
        << 0 << 3896 << crlf << 12000000 << 487 << "10 minutes";
}

void TstFileCheck::blockCountAndExpectedTime() {
    QFETCH(int, baudIndex);
    QFETCH(int, records);
    QFETCH(QByteArray, lineEnd);
    QFETCH(int, padding);
    QFETCH(int, blocks);
    QFETCH(QString, minutes);
    Layout layout = SeededLayout({records});
    layout.LineEnd = lineEnd;
    QByteArray text = Text(layout);
    if (padding > 0)
        text += QByteArray(padding, 'z') + lineEnd;
    EngineFixture f;
    QVERIFY2(f.StartWithScript(baudIndex), qPrintable(f.Problem));
    QVERIFY2(Checked(f, text), qPrintable(f.Problem));
    QVERIFY(f.Ui().RunBox->isVisible());
    QCOMPARE(int(f.Engine().Block.BlockCount), blocks);
    QCOMPARE(f.Text("Label4"), "Expected time for Upload is about " + minutes);
}

void TstFileCheck::fileGoneBeforeTheCheck() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    // Confirmed in the chooser, then removed before the next tick.
    f.P().Form2.ChosenFileName = QStringLiteral("gone.h86");
    f.Engine().StepNo = 41;
    f.Tick();
    QCOMPARE(int(f.Engine().StepNo), 0);
    QCOMPARE(f.Text("Label12"), QString("Error in finding file: gone.h86"));
    QVERIFY(!f.Engine().ImageFileOpen);
    QVERIFY(!f.Ui().RunBox->isVisible());
}

// A name that is no file: the chooser does not take it, and the check refuses one that became
// such after the choice (or came from --check) by its kind, without opening it: the open of a
// FIFO would wait for a writer for ever.
void TstFileCheck::notAFileIsNeverOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    for (const NotAFile& kind : NotAFileKinds())
        QTest::newRow(qPrintable(kind.Kind)) << kind.Kind << kind.Reason;
}

void TstFileCheck::notAFileIsNeverOpened() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    QVERIFY(MakeNotAFile(kind, f.Dir() + "/image.h86"));
    QVERIFY(!f.ChooseImage("image.h86"));
    QCOMPARE(f.P().Form2.result(), 2);
    QCOMPARE(int(f.Engine().StepNo), 0);

    f.Engine().StepNo = 41;
    QVERIFY(f.TickUntilIdle(10));
    QCOMPARE(f.Text("Label7"), "Cannot use image.h86: " + reason + ". Choose again.");
    QCOMPARE(FontColour(f.Ui().Label7), ColourRed);
    QCOMPARE(int(f.Engine().Outcome.Ending), int(EngineEnding::ImageRefused));
    QVERIFY(!f.Engine().ImageFileOpen);
    QVERIFY(!f.Ui().RunBox->isVisible());
    QVERIFY(f.TakeSent().isEmpty());
}

void TstFileCheck::choosingAgainAfterARefusal() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    QVERIFY2(Checked(f, Joined({SegmentRecord(0), Data(1)}), "bad.h86"), qPrintable(f.Problem));
    QVERIFY(f.Text("Label7").startsWith("Line 2: gap in the data"));

    QVERIFY2(Checked(f, Text(SeededLayout({9})), "good.h86"), qPrintable(f.Problem));
    QVERIFY(f.Text("Label7").isEmpty()); // cleared by Choose the File
    QCOMPARE(f.Text("Label15"), QString("File open, format good: good.h86"));
    QCOMPARE(f.Engine().ImageFileName, QString("good.h86"));
    QCOMPARE(f.Engine().Image.ReadLine(), Lines(SeededLayout({9})).at(1));
}

QTEST_MAIN(TstFileCheck)
#include "tst_file_check.moc"
