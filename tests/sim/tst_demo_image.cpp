// The demonstration image writer: its usage on request, its refusals, which write nothing, and
// the image it writes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// One data-driven test: each row runs the writer as a process of its own in a new temporary
// folder, then checks the exit status, both output streams and the folder's contents, and reads
// the image back where one is expected.
class TstDemoImage : public QObject {
    Q_OBJECT
private slots:
    void commandLine_data();
    void commandLine();
};

void TstDemoImage::commandLine_data() {
    QTest::addColumn<QStringList>("arguments"); // run in a folder of its own
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");       // how standard output begins
    QTest::addColumn<QString>("err");       // what standard error holds
    QTest::addColumn<QStringList>("files"); // the folder afterwards
    QTest::addColumn<int>("records");       // data records of the image written

    const QString usage = QStringLiteral("Usage: make-demo-image OUTPUT [BLOCKS]");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QString() << QStringList()
                            << 0;
    // The request for usage wins over the output named after it: no DEMO.H86 may appear.
    QTest::newRow("-h before an output")
        << QStringList{"-h", "DEMO.H86"} << 0 << usage << QString() << QStringList() << 0;
    QTest::newRow("an unknown option") << QStringList{"--blocks", "4"} << 2 << QString()
                                       << "unknown option --blocks" << QStringList() << 0;
    QTest::newRow("no output") << QStringList() << 2 << QString() << "no OUTPUT given"
                               << QStringList() << 0;
    QTest::newRow("blocks not a number") << QStringList{"DEMO.H86", "12x"} << 2 << QString()
                                         << "BLOCKS must be a whole number" << QStringList() << 0;
    QTest::newRow("no blocks") << QStringList{"DEMO.H86", "0"} << 2 << QString()
                               << "BLOCKS must be a whole number" << QStringList() << 0;
    QTest::newRow("too many blocks") << QStringList{"DEMO.H86", "1025"} << 2 << QString()
                                     << "BLOCKS must be a whole number" << QStringList() << 0;
    // A block takes 8 records of 16 bytes, so 3 blocks give 24.
    QTest::newRow("three blocks") << QStringList{"DEMO.H86", "3"} << 0 << QString() << QString()
                                  << QStringList{"DEMO.H86"} << 24;
    QTest::newRow("an output named like an option, after --")
        << QStringList{"--", "--help", "1"} << 0 << QString() << QString() << QStringList{"--help"}
        << 8;
    // A failed write ends with status 1, while the rows with a wrong command line end with 2.
    QTest::newRow("in a folder that does not exist")
        << QStringList{"none/DEMO.H86", "1"} << 1 << QString() << "cannot write none/DEMO.H86"
        << QStringList() << 0;
}

void TstDemoImage::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QStringList, files);
    QFETCH(int, records);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess writer;
    writer.setWorkingDirectory(folder.path());
    writer.start(QStringLiteral(MAKE_DEMO_IMAGE_PATH), arguments);
    // This is also false when the program could not be started, so the start needs no check of its
    // own.
    QVERIFY(writer.waitForFinished(60000));
    const QString shown = QString::fromLocal8Bit(writer.readAllStandardOutput());
    const QString complaint = QString::fromLocal8Bit(writer.readAllStandardError());
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QVERIFY2(writer.exitCode() == status, qPrintable(complaint));
    // An empty prefix matches whatever was printed, so rows without an expected text leave
    // standard output unchecked. Standard error is stricter: with nothing expected it must be
    // empty.
    QVERIFY2(shown.startsWith(out), qPrintable(shown));
    if (err.isEmpty())
        QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    else
        QVERIFY2(complaint.contains(err), qPrintable(complaint));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), files);
    if (files.isEmpty())
        return;

    // A segment record, the data records at consecutive offsets, the end record.
    QFile image(folder.filePath(files.first()));
    QVERIFY(image.open(QIODevice::ReadOnly));
    // The image ends in LF, so the split leaves one empty piece at the end, which is taken off
    // before the lines are counted. The CR stays on each line.
    QList<QByteArray> lines = image.readAll().split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), records + 2);
    QCOMPARE(lines.first(), QByteArray(":020000020000FC\r"));
    QCOMPARE(lines.last(), QByteArray(":00000001FF\r"));
    for (int r = 0; r < records; ++r) {
        const QByteArray& line = lines.at(r + 1);
        // Length 16, the offset in four hex digits, then type 00: record 17 starts at 16 * 17 =
        // 272, so its line begins ":10011000".
        QCOMPARE(line.left(9),
                 ":10" + QByteArray::number(16 * r, 16).toUpper().rightJustified(4, '0') + "00");
        // One colon, 2 length digits, 4 offset digits, 2 type digits, 32 data digits, 2 checksum
        // digits and the CR make 44.
        QCOMPARE(line.size(), 44);
    }
}

QTEST_GUILESS_MAIN(TstDemoImage)
#include "tst_demo_image.moc"
