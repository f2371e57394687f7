// The capture log "Capture.txt": its lines, the rewriting of their text, switching on and off,
// and what a log that cannot be opened or written does to capture and to its callers.
#include "file_size_limit.h"
#include "link/capture_log.h"
#include "link/scomm2.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <latch>
#include <thread>
#include <vector>

namespace {
// Ten characters, so with a four-character tag such as "[pn]" the text of an entry begins at
// offset 14. The cut at 255 and the parsing in programsSideBySideKeepWholeLines both count on this
// prefix.
const QByteArray Time = "2:05:09 PM";

// A link holder whose program directory is a fresh folder and whose time text is fixed.
struct CaptureFixture {
    // Declared before Comms and so destroyed after it: the folder outlives the link holder, whose
    // log may still be open when a test ends.
    QTemporaryDir Dir;
    TSerialComms Comms;
    CaptureFixture() {
        // The slash at the end is needed, since LogName() joins the folder and the file name by
        // plain concatenation.
        Comms.ProgramDir = Dir.path() + QLatin1Char('/');
        Comms.Capture().TimeText = [] { return Time; };
        // Errors and port messages must not open a box that would halt the run; the tests read
        // Errors.Reported instead.
        Comms.Errors.Show = [](const QString&) {};
        Comms.Serial1.ErrorBox = [](const QString&) {};
    }
    QString LogName() const { return Comms.ProgramDir + QStringLiteral("Capture.txt"); }
    // Opens the file anew for each call, so it shows what has really reached the file and not what
    // the log still holds. A missing file gives "(no file)", which cannot be mistaken for an empty
    // log.
    QByteArray Log() const {
        QFile file(LogName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    }
};
} // namespace

class TestCaptureLog : public QObject {
    Q_OBJECT
private slots:
    void annotate_data();
    void annotate();
    void timeFormatWithoutZone_data();
    void timeFormatWithoutZone();
    void switchingOnCreatesOrAppends();
    void entries_data();
    void entries();
    void repeatAcrossSwitchingOffAndOn();
    void eachLineReachesTheFileAtOnce();
    void logNamedForTheRun();
    void programsSideBySideKeepWholeLines();
    void unopenableLogEndsOff();
    void failingWriteReportsOnceAndSwitchesOff();
};

void TestCaptureLog::annotate_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << QByteArray("[pn]62") << QByteArray("[pn]62");
    QTest::newRow("command with CR")
        << QByteArray("[ot]<0001/RET?\r") << QByteArray("[ot]<0001/RET?[cr]");
    QTest::newRow("reply with CR LF")
        << QByteArray("[in]>0001/RET? 2.05\r\n") << QByteArray("[in]>0001/RET? 2.05[cr][lf]");
    QTest::newRow("five LFs: the fifth stays raw")
        << QByteArray("a\nb\nc\nd\ne\nf") << QByteArray("a[lf]b[lf]c[lf]d[lf]e\nf");
    QTest::newRow("seven CRs: the seventh stays raw")
        << QByteArray(7, '\r') << QByteArray("[cr][cr][cr][cr][cr][cr]\r");
    // The input is exactly 255 long. Replacing the first LF makes it 258, and the cut back to 255
    // leaves "[l" and drops the second LF before its turn comes.
    QTest::newRow("each replacement keeps 255") << QByteArray(253, 'A') + "\n\n"
                                                << QByteArray(253, 'A') + "[l";
    // The whole line gives way to the message, its tag included. The blank after "E" counts:
    // "FAC=E1" below gets the general message instead.
    QTest::newRow("FAC=E with blank")
        << QByteArray("[ot]<0001/FAC=E \r") << QByteArray(" Factory mode enabled");
    QTest::newRow("FAC=D with blank")
        << QByteArray("[in]>0001/FAC=D \r\n") << QByteArray(" Factory mode disabled");
    QTest::newRow("other FAC=") << QByteArray("[in]>0001/FAC=E1\r\n")
                                << QByteArray(" Factory mode message accepted");
    QTest::newRow("FAC=E wins over FAC=D")
        << QByteArray("FAC=D FAC=E ") << QByteArray(" Factory mode enabled");
    QTest::newRow("case-sensitive") << QByteArray("[ot]fac=E \r") << QByteArray("[ot]fac=E [cr]");
}

void TestCaptureLog::annotate() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    QCOMPARE(AnnotateCaptureText(line), expected);
}

void TestCaptureLog::timeFormatWithoutZone_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("24-hour") << "HH:mm:ss t"
                             << "HH:mm:ss";
    QTest::newRow("12-hour") << "h:mm:ss AP t"
                             << "h:mm:ss AP";
    QTest::newRow("zone first") << "t HH:mm:ss"
                                << "HH:mm:ss";
    QTest::newRow("long zone name") << "HH:mm:ss tttt"
                                    << "HH:mm:ss";
    // Only a "t" outside the quotes is a zone; the one in 'tid' stays. The blank next to the
    // removed zone goes with it.
    QTest::newRow("quoted text kept") << "H.mm.ss 'tid' t"
                                      << "H.mm.ss 'tid'";
    QTest::newRow("no zone") << "h:mm:ss AP"
                             << "h:mm:ss AP";
}

void TestCaptureLog::timeFormatWithoutZone() {
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(TimeFormatWithoutZone(format), expected);
}

void TestCaptureLog::switchingOnCreatesOrAppends() {
    CaptureFixture f;
    f.Comms.ToggleCapture();
    QVERIFY(f.Comms.CaptureEnabled);
    QCOMPARE(f.Log(), QByteArray("[start]\r\n"));
    f.Comms.ToggleCapture();
    QVERIFY(!f.Comms.CaptureEnabled);
    f.Comms.ToggleCapture();
    QCOMPARE(f.Log(), QByteArray("[start]\r\n[start]\r\n"));
}

void TestCaptureLog::entries_data() {
    // Entries as tag, text, tag, text, ...; the log as it should read after "[start]".
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("command") << QByteArrayList{"[ot]", "<0001/RET?\r"}
                             << Time + "[ot]<0001/RET?[cr]\r\n";
    // The first piece has no CR and writes nothing. The second has one and is written. The third
    // differs from it only by the LF, which is enough to make it a new entry.
    QTest::newRow("incoming text waits for a CR, then the whole buffer each time")
        << QByteArrayList{"[in]", ">0001/RE",           "[in]", ">0001/RET? 2.05\r",
                          "[in]", ">0001/RET? 2.05\r\n"}
        << Time + "[in]>0001/RET? 2.05[cr]\r\n" + Time + "[in]>0001/RET? 2.05[cr][lf]\r\n";
    QTest::newRow("a step repeated tick after tick is written once")
        << QByteArrayList{"[pn]", "62", "[pn]", "62", "[pn]", "62", "[pn]", "63"}
        << Time + "[pn]62\r\n" + Time + "[pn]63\r\n";
    QTest::newRow("a repeat after another entry is written")
        << QByteArrayList{"[pn]", "62", "[ot]", "<0001/RET?\r", "[pn]", "62"}
        << Time + "[pn]62\r\n" + Time + "[ot]<0001/RET?[cr]\r\n" + Time + "[pn]62\r\n";
    QTest::newRow("factory mode command")
        << QByteArrayList{"[ot]", "<0001/FAC=E \r"} << Time + " Factory mode enabled\r\n";
    // Repeats are told by the rewritten text: the command and its reply differ, but both become
    // the same message, so the second is left out.
    QTest::newRow("two factory messages in a row read the same")
        << QByteArrayList{"[ot]", "<0001/FAC=M?\r", "[in]", ">0001/FAC=M1\r"}
        << Time + " Factory mode message accepted\r\n";
    QTest::newRow("five line feeds") << QByteArrayList{"[in]", ">1\n2\n3\n4\n5\n\r"}
                                     << Time + "[in]>1[lf]2[lf]3[lf]4[lf]5\n[cr]\r\n";
    // The repeat rule holds for block data too: a second half equal to the first leaves no line of
    // its own.
    QTest::newRow("equal block halves")
        << QByteArrayList{"[bl]", "0  00000  3F",      "[bl]", QByteArray(128, 'F'),
                          "[bl]", QByteArray(128, 'F')}
        << Time + "[bl]0  00000  3F\r\n" + Time + "[bl]" + QByteArray(128, 'F') + "\r\n";
    // Time and tag take 14 characters, which leaves room for 241 of the 300. The CR LF is added
    // after the cut, so the line in the file is 257 bytes long.
    QTest::newRow("time and line cut to 255")
        << QByteArrayList{"[ot]", QByteArray(300, 'A')}
        << (Time + "[ot]" + QByteArray(300, 'A')).left(255) + "\r\n";
}

void TestCaptureLog::entries() {
    QFETCH(QByteArrayList, entries);
    QFETCH(QByteArray, expected);
    CaptureFixture f;
    f.Comms.ToggleCapture();
    // The rows give the tag first, while WriteCapture takes the text first.
    for (qsizetype i = 0; i + 1 < entries.size(); i += 2)
        f.Comms.WriteCapture(entries.at(i + 1), entries.at(i));
    QCOMPARE(f.Log(), "[start]\r\n" + expected);
}

// The last entry is remembered while the capture is off, so the second "5" is missing even after a
// new "[start]". The "6" shows that the capture was on again and only the repeat was dropped.
void TestCaptureLog::repeatAcrossSwitchingOffAndOn() {
    CaptureFixture f;
    f.Comms.ToggleCapture();
    f.Comms.WriteCapture("5", "[pn]");
    f.Comms.ToggleCapture();
    f.Comms.ToggleCapture();
    f.Comms.WriteCapture("5", "[pn]");
    f.Comms.WriteCapture("6", "[pn]");
    QCOMPARE(f.Log(), "[start]\r\n" + Time + "[pn]5\r\n[start]\r\n" + Time + "[pn]6\r\n");
}

void TestCaptureLog::eachLineReachesTheFileAtOnce() {
    CaptureFixture f;
    f.Comms.ToggleCapture();
    f.Comms.WriteCapture("17", "[pn]");
    // Read through a file of its own while the log is still open.
    QCOMPARE(f.Log(), "[start]\r\n" + Time + "[pn]17\r\n");
}

void TestCaptureLog::logNamedForTheRun() {
    CaptureFixture f;
    f.Comms.CaptureFileName = f.Dir.filePath("logs-of-unit-7.txt");
    f.Comms.ToggleCapture();
    f.Comms.WriteCapture("17", "[pn]");
    QFile named(f.Comms.CaptureFileName);
    QVERIFY(named.open(QIODevice::ReadOnly));
    QCOMPARE(named.readAll(), "[start]\r\n" + Time + "[pn]17\r\n");
    QVERIFY(!QFile::exists(f.LogName()));
}

// Programs side by side with the capture on write one "Capture.txt": every entry stays a
// whole line of its own, however their writes fall.
void TestCaptureLog::programsSideBySideKeepWholeLines() {
    constexpr int Programs = 4;
    constexpr int Entries = 5000;
    QTemporaryDir dir;
    const QString name = dir.filePath("Capture.txt");
    // At most 221 characters with time and tag, so the cut at 255 never touches an entry and whole
    // lines can be compared.
    const auto text = [](int program, int entry) {
        // Long entries, each different, so that none is left out as a repeat.
        return QByteArray::number(program) + ':' + QByteArray::number(entry) + ' ' +
               QByteArray(200, char('a' + program));
    };
    std::latch opened(Programs);
    {
        // Leaving this block joins the threads, so the file is read only after every log has been
        // closed.
        std::vector<std::jthread> programs;
        // The number is captured by value, because the loop changes p while the threads run.
        for (int p = 0; p < Programs; ++p)
            programs.emplace_back([&, p] {
                CaptureLog log;
                log.TimeText = [] { return Time; };
                log.Open(name);
                opened.arrive_and_wait(); // all write at once
                for (int e = 0; e < Entries; ++e)
                    log.Write(text(p, e), "[pn]");
                log.Close();
            });
    }

    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    // The piece after the last LF must be empty, which shows that the file ends with a finished
    // line.
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), Programs * (Entries + 1));
    std::vector<int> next(Programs, 0);
    int starts = 0;
    for (const QByteArray& line : lines) {
        if (line == "[start]\r") {
            ++starts;
            continue;
        }
        // The program's digit stands right after the 14 characters of time and tag. A torn line
        // may give 0 or a number out of range; the check below guards the index into next, and the
        // comparison catches the rest.
        const int program = line.mid(Time.size() + 4, 1).toInt();
        QVERIFY2(program >= 0 && program < Programs, line.constData());
        // Each program's entries whole and in its own order.
        QCOMPARE(line, Time + "[pn]" + text(program, next[program]++) + "\r");
    }
    QCOMPARE(starts, Programs);
}

void TestCaptureLog::unopenableLogEndsOff() {
    CaptureFixture f;
    // A folder of the log's name makes the open fail for any user, root included, which taking
    // away permissions would not.
    QVERIFY(QDir(f.Dir.path()).mkdir(QStringLiteral("Capture.txt")));
    f.Comms.Errors.Guard([&] { f.Comms.ToggleCapture(); });
    QVERIFY(!f.Comms.CaptureEnabled);
    QVERIFY(!f.Comms.Capture().IsOpen());
    QCOMPARE(f.Comms.Errors.Reported.size(), 1);
    QVERIFY2(f.Comms.Errors.Reported.first().contains(QStringLiteral("Capture.txt")),
             qPrintable(f.Comms.Errors.Reported.first()));
}

void TestCaptureLog::failingWriteReportsOnceAndSwitchesOff() {
    CaptureFixture f;
    QSignalSpy changed(&f.Comms, &TSerialComms::CaptureStateChanged);
    f.Comms.ToggleCapture();
    // The log holds the 9 bytes of "[start]" and its CR LF, so the limit becomes 14. The next line
    // needs 18 bytes and fails after 5, in the middle of the time.
    const auto size = static_cast<rlim_t>(QFileInfo(f.LogName()).size());
    {
        // The disk fills up in the middle of the next line.
        const FileSizeLimit full(size + 5);
        f.Comms.WriteCapture("62", "[pn]");
        // A caller that ignores the flag, or a second tick, gets no second report.
        f.Comms.WriteCapture("63", "[pn]");
    }
    QVERIFY(!f.Comms.CaptureEnabled);
    // The spy was set before the capture was switched on, so this is one signal for the switching
    // on and the failure together.
    QCOMPARE(changed.size(), 1);
    // The report may come from the event loop after WriteCapture has returned, hence the wait. The
    // loop then runs once more to let a second report show itself.
    QTRY_COMPARE(f.Comms.Errors.Reported.size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(f.Comms.Errors.Reported.size(), 1);
    QVERIFY(!f.Log().contains("[pn]6"));
    // Switching on again works once there is room.
    f.Comms.ToggleCapture();
    QVERIFY(f.Comms.CaptureEnabled);
    f.Comms.WriteCapture("64", "[pn]");
    // Only the end is compared, which leaves open whether the few bytes of the failed line still
    // stand before it.
    QVERIFY2(f.Log().endsWith("[start]\r\n" + Time + "[pn]64\r\n"), f.Log().constData());
}

QTEST_MAIN(TestCaptureLog)
#include "tst_capture_log.moc"
