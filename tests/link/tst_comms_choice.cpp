// The remembered comms choice "comms.txt": how its lines select the boxes' items, when and how it
// is written, and what bad files give.
#include "file_size_limit.h"
#include "link/comms_choice.h"
#include "link/scomm2.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

namespace {
// Checks the last-line parser on plain bytes, then loading and saving through a real dialog and
// its two combo boxes, and last several writers on one file. Each dialog test builds its own
// fixture, whose temporary directory becomes ProgramDir, so no case sees another's file. The usual
// path is to write bytes, load them into the boxes, edit the boxes, save, and compare what is on
// disk. Loading has to come first, because a choice that is unchanged since the load is not
// written at all.
struct ChoiceFixture {
    // Declared before Comms and so destroyed after it: the directory outlives the dialog that uses
    // it.
    QTemporaryDir Dir;
    TSerialComms Comms;
    // Both boxes belong to the dialog and are not deleted here. They are declared after Comms
    // because the initializers search the finished dialog for them.
    QComboBox* PortBox;
    QComboBox* BaudBox;
    ChoiceFixture()
        : PortBox(Comms.findChild<QComboBox*>(QStringLiteral("CommPortBox"))),
          BaudBox(Comms.findChild<QComboBox*>(QStringLiteral("BaudRateBox"))) {
        // The slash is needed, since file names are joined to ProgramDir by plain concatenation.
        Comms.ProgramDir = Dir.path() + QLatin1Char('/');
        // Reports are shown nowhere, so no box waits for a click; the tests read them from
        // Errors.Reported instead.
        Comms.Errors.Show = [](const QString&) {};
        Comms.Serial1.ErrorBox = [](const QString&) {};
    }
    QString FileName() const { return Comms.ProgramDir + QStringLiteral("comms.txt"); }
    // Replaces the whole file, without text translation, so "\r\n" reaches the disk as given. A
    // failed check returns from this helper only, not from the test that called it.
    void WriteFile(const QByteArray& content) const {
        QFile file(FileName());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    // The marker keeps a missing file apart from an empty one, which gives an empty array.
    QByteArray File() const {
        QFile file(FileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    }
};
} // namespace

class TestCommsChoice : public QObject {
    Q_OBJECT
private slots:
    void lastLine_data();
    void lastLine();
    void load_data();
    void load();
    void unreadableFileIsReportedAndDefaulted();
    void save_data();
    void save();
    void savedChoiceIsSelectedNextTime();
    void oldFileKeptWhenTheNewOneCannotBeCompleted();
    void writeFailureStillClosesWithOk();
    void programsSideBySideLeaveOneWholeLine();
};

// The hasLine column separates content without a line from a line whose two fields are empty; the
// fields alone could not tell them apart.
void TestCommsChoice::lastLine_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hasLine");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("baud");
    QTest::newRow("one line") << QByteArray("3,19200\r\n") << true << QByteArray("3")
                              << QByteArray("19200");
    QTest::newRow("no line end") << QByteArray("3,19200") << true << QByteArray("3")
                                 << QByteArray("19200");
    QTest::newRow("last of several")
        << QByteArray("1,9600\r\n2,4800\r\n") << true << QByteArray("2") << QByteArray("4800");
    QTest::newRow("LF line ends") << QByteArray("1,9600\n5,1200\n") << true << QByteArray("5")
                                  << QByteArray("1200");
    QTest::newRow("CR line ends") << QByteArray("1,9600\r5,1200") << true << QByteArray("5")
                                  << QByteArray("1200");
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray();
    QTest::newRow("one empty line") << QByteArray("\r\n") << true << QByteArray() << QByteArray();
    // The empty last line counts: there is no falling back to the "1,9600" before it.
    QTest::newRow("empty line last")
        << QByteArray("1,9600\r\n\r\n") << true << QByteArray() << QByteArray();
    // Characters are counted from 1: "4" is the port, ";" is skipped, and the rate starts at the
    // third character.
    QTest::newRow("character 2 not looked at")
        << QByteArray("4;2400") << true << QByteArray("4") << QByteArray("2400");
    QTest::newRow("baud is characters 3 to 7")
        << QByteArray("1,96001") << true << QByteArray("1") << QByteArray("96001");
    // "2,38400" fills characters 1 to 7, so the thousand that follow are dropped and do not spoil
    // the line.
    QTest::newRow("long line") << QByteArray("2,38400") + QByteArray(1000, 'x') << true
                               << QByteArray("2") << QByteArray("38400");
    // A line that ends before character 3 is still a line, with an empty rate.
    QTest::newRow("short line") << QByteArray("7") << true << QByteArray("7") << QByteArray();
}

void TestCommsChoice::lastLine() {
    QFETCH(QByteArray, content);
    QFETCH(bool, hasLine);
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, baud);
    const std::optional<CommsLine> line = LastCommsLine(content);
    QCOMPARE(line.has_value(), hasLine);
    // The comparison above has already ended the test on a mismatch, so only rows that expect a
    // line get here with one.
    if (line) {
        QCOMPARE(line->Port, port);
        QCOMPARE(line->Baud, baud);
    }
}

// The index columns count from 0, so port "3" is index 2 and rate "9600", the fourth item, is
// index 3. Rows that fall back expect port 1 at 9600, whatever the file held.
void TestCommsChoice::load_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("portText");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QString>("baudText");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<QString>("report"); // what the one report says of the file; empty: none
    // A missing file is the normal first start: the defaults are offered and nothing is reported.
    QTest::newRow("no file") << false << QByteArray() << "1" << 0 << "9600" << 3 << "";
    QTest::newRow("3,19200") << true << QByteArray("3,19200\r\n") << "3" << 2 << "19200" << 4 << "";
    // The middle line names neither a port nor a rate that the boxes have, yet there is no report,
    // because only the last line is judged.
    QTest::newRow("last line wins")
        << true << QByteArray("3,19200\r\n9,110\r\n2,57600\r\n") << "2" << 1 << "57600" << 6 << "";
    // Far more than is read; the line cut by the read limit does not count.
    QTest::newRow("huge") << true << QByteArray("2,4800\r\n").repeated(600000) << "2" << 1 << "4800"
                          << 2 << "";
    // A file that the boxes cannot show is taken as absent, and said so: empty or design-text
    // boxes would only fail the next Open Com Port.
    QTest::newRow("port 9 is no item") << true << QByteArray("9,9600\r\n") << "1" << 0 << "9600"
                                       << 3 << "names port \"9\" and rate \"9600\"";
    // One unusable field rejects the whole line, and the report quotes both fields, the good port
    // included.
    QTest::newRow("rate 110 is no item") << true << QByteArray("1,110\r\n") << "1" << 0 << "9600"
                                         << 3 << "names port \"1\" and rate \"110\"";
    // "96001" begins with "9600" but must not select it: the rate has to match an item in full.
    QTest::newRow("1,96001 matches no rate")
        << true << QByteArray("1,96001\r\n") << "1" << 0 << "9600" << 3
        << "names port \"1\" and rate \"96001\"";
    // Unlike a missing file, an empty one is reported.
    QTest::newRow("empty file") << true << QByteArray() << "1" << 0 << "9600" << 3
                                << "holds no line";
    // Here there is a last line, but an empty one, so the report quotes two empty fields instead
    // of saying that no line is held.
    QTest::newRow("only line ends") << true << QByteArray("\r\n\r\n") << "1" << 0 << "9600" << 3
                                    << "names port \"\" and rate \"\"";
    // Shown in words, never as raw bytes.
    QTest::newRow("binary") << true << QByteArray("\x00\xff\x01\x80\xfe\x02", 6) << "1" << 0
                            << "9600" << 3
                            << "names port \"\\x00\" and rate \"\\x01\\x80\\xFE\\x02\"";
}

void TestCommsChoice::load() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, portText);
    QFETCH(int, portIndex);
    QFETCH(QString, baudText);
    QFETCH(int, baudIndex);
    QFETCH(QString, report);
    ChoiceFixture f;
    if (exists)
        f.WriteFile(content);
    // Twice, as each showing of the dialog loads it: a bad file is said once.
    for (int showing = 0; showing < 2; ++showing) {
        f.Comms.Errors.Guard([&f] { f.Comms.LoadCommsChoice(); });
        QCOMPARE(f.PortBox->currentText(), portText);
        QCOMPARE(f.PortBox->currentIndex(), portIndex);
        QCOMPARE(f.BaudBox->currentText(), baudText);
        QCOMPARE(f.BaudBox->currentIndex(), baudIndex);
        // After a bad file these hold the defaults that were offered, not the fields that were
        // read.
        QCOMPARE(f.Comms.InitialPort, portText);
        QCOMPARE(f.Comms.InitialBaud, baudText);
    }
    if (report.isEmpty()) {
        QCOMPARE(f.Comms.Errors.Reported, QStringList());
        return;
    }
    // Also makes sure that first() below has an element to return.
    QCOMPARE(f.Comms.Errors.Reported.size(), 1);
    const QString said = f.Comms.Errors.Reported.first();
    QVERIFY2(said.startsWith(QDir::toNativeSeparators(f.FileName()) + " " + report),
             qPrintable(said));
    QVERIFY2(said.endsWith("it is taken as absent, and port 1 at 9600 baud is offered instead."),
             qPrintable(said));
    // In the binary row the port byte 0 appears as the four characters "\x00", the second byte is
    // skipped as the separator, and the other four are spelled out the same way.
    for (const QChar c : said)
        QVERIFY2(c.isPrint(), qPrintable(said));
    // Nothing is written over it until a choice is confirmed.
    QCOMPARE(f.File(), content);
}

void TestCommsChoice::unreadableFileIsReportedAndDefaulted() {
    ChoiceFixture f;
    // A directory of that name exists but cannot be opened as a file, whatever rights the user
    // running the test has.
    QVERIFY(QDir(f.Dir.path()).mkdir(QStringLiteral("comms.txt")));
    f.Comms.show(); // the activation loads the choice
    QCOMPARE(f.Comms.Errors.Reported.size(), 1);
    QVERIFY2(f.Comms.Errors.Reported.first().contains(QStringLiteral("comms.txt")),
             qPrintable(f.Comms.Errors.Reported.first()));
    QCOMPARE(f.PortBox->currentText(), QStringLiteral("1"));
    QCOMPARE(f.BaudBox->currentText(), QStringLiteral("9600"));
    // The activation went on: the open poll runs.
    QVERIFY(f.Comms.Timer1.isActive());
}

void TestCommsChoice::save_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("port"); // typed into the box after loading; empty: unchanged
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("unchanged, no file: none written") << false << QByteArray() << ""
                                                      << "" << QByteArray("(no file)");
    // Both lines survive, which shows that an unchanged choice does not even tidy the file down to
    // one line.
    QTest::newRow("unchanged: the file is left alone")
        << true << QByteArray("1,9600\r\n2,4800\r\n") << ""
        << "" << QByteArray("1,9600\r\n2,4800\r\n");
    QTest::newRow("changed: one line") << false << QByteArray() << "3"
                                       << "19200" << QByteArray("3,19200\r\n");
    // The load picks "2,4800"; only the rate is then changed, so the untouched port 2 is written
    // with it and the older lines go.
    QTest::newRow("replaces several lines") << true << QByteArray("1,9600\r\n2,4800\r\n") << ""
                                            << "1200" << QByteArray("2,1200\r\n");
    // Port 9 is no item and a later load would reject it, but saving does not check the text
    // against the list.
    QTest::newRow("saved as typed") << false << QByteArray() << "9"
                                    << "" << QByteArray("9,9600\r\n");
}

void TestCommsChoice::save() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QByteArray, expected);
    ChoiceFixture f;
    if (exists)
        f.WriteFile(content);
    // Sets both the box texts and the values that a change is measured against, so the edits must
    // come after it.
    f.Comms.LoadCommsChoice();
    if (!port.isEmpty())
        f.PortBox->setEditText(port);
    if (!baud.isEmpty())
        f.BaudBox->setCurrentIndex(f.BaudBox->findText(baud));
    f.Comms.SaveCommsChoice();
    QCOMPARE(f.File(), expected);
}

void TestCommsChoice::savedChoiceIsSelectedNextTime() {
    ChoiceFixture f;
    f.Comms.LoadCommsChoice();
    f.PortBox->setCurrentIndex(2);
    f.BaudBox->setCurrentIndex(4);
    f.Comms.SaveCommsChoice();
    // Moves both boxes away so that the second load has work to do. Typing leaves the rate's index
    // at 4, so the text must be restored even where the index already fits.
    f.PortBox->setCurrentIndex(0);
    f.BaudBox->setEditText(QStringLiteral("typed over"));
    f.Comms.LoadCommsChoice();
    QCOMPARE(f.PortBox->currentText(), QStringLiteral("3"));
    QCOMPARE(f.BaudBox->currentText(), QStringLiteral("19200"));
    QCOMPARE(f.BaudBox->currentIndex(), 4);
}

void TestCommsChoice::oldFileKeptWhenTheNewOneCannotBeCompleted() {
    ChoiceFixture f;
    f.WriteFile("2,4800\r\n");
    f.Comms.LoadCommsChoice();
    f.PortBox->setCurrentIndex(2);
    f.BaudBox->setCurrentIndex(4);
    bool failed = false;
    {
        // The full line "3,19200\r\n" takes nine bytes, so the write must fail partway. The inner
        // block ends the life of this object before the results are checked.
        const FileSizeLimit full(4); // the new file cannot grow past "3,19"
        try {
            f.Comms.SaveCommsChoice();
        } catch (const IoError&) {
            failed = true;
        }
    }
    QVERIFY(failed);
    QCOMPARE(f.File(), QByteArray("2,4800\r\n"));
    // A partial file left behind under another visible name would appear in this list.
    QCOMPARE(QDir(f.Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("comms.txt")});
}

void TestCommsChoice::writeFailureStillClosesWithOk() {
    ChoiceFixture f;
    // The directory does not exist: loading finds no file, which is not an error, while saving
    // cannot create one. The single report below is therefore the save's.
    f.Comms.ProgramDir = f.Dir.filePath(QStringLiteral("missing")) + QLatin1Char('/');
    f.Comms.show();
    // Port 5 differs from the default 1; without a change nothing would be written and nothing
    // could fail.
    f.PortBox->setCurrentIndex(4);
    f.Comms.BtnOKClick();
    QCOMPARE(f.Comms.Errors.Reported.size(), 1);
    QCOMPARE(f.Comms.result(), 1);
    QVERIFY(!f.Comms.isVisible());
}

// Programs side by side each remember their own choice in one "comms.txt": whenever it is read,
// and at the end, it is one whole line of one of them.
void TestCommsChoice::programsSideBySideLeaveOneWholeLine() {
    constexpr int Programs = 4;
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("comms.txt"));
    // Const, so that indexing it from several threads cannot make the list detach.
    const QList<QByteArray> rates{"1200", "9600", "19200", "57600"};
    // The four permitted contents, from "1,1200\r\n" to "4,57600\r\n". They are eight or nine
    // bytes long, so a short line laid over a longer one would leave a tail that matches none of
    // them.
    QSet<QByteArray> lines;
    for (int p = 0; p < Programs; ++p)
        lines << QByteArray::number(p + 1) + ',' + rates[p] + "\r\n";
    // Puts a valid line in place before the reader starts, so a missing file is a failure from its
    // first look on.
    WriteCommsChoice(name, "1", "1200");

    std::atomic<bool> writing = true;
    // Filled by the reader thread alone and examined only after the block below has joined it, so
    // it needs no lock.
    QList<QByteArray> seen;
    {
        std::vector<std::jthread> programs;
        // The number is captured by value, because the loop variable changes while the threads
        // run.
        for (int p = 0; p < Programs; ++p)
            programs.emplace_back([&, p] {
                for (int i = 0; i < 200; ++i)
                    WriteCommsChoice(name, QByteArray::number(p + 1), rates[p]);
            });
        std::jthread reader([&] {
            while (writing) {
                QFile file(name);
                // The marker is not among the permitted lines, so even a brief gap while the file
                // is replaced fails the test.
                seen << (file.open(QIODevice::ReadOnly) ? file.readAll() : "(not there)");
            }
        });
        // The writers are joined before the flag is cleared, so the reader watches until the last
        // write. The reader is joined when the block ends, which would never finish if the flag
        // stayed set.
        for (std::jthread& program : programs)
            program.join();
        writing = false;
    }

    for (const QByteArray& content : seen)
        QVERIFY2(lines.contains(content), content.constData());
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(lines.contains(file.readAll()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("comms.txt")});
}

QTEST_MAIN(TestCommsChoice)
#include "tst_comms_choice.moc"
