// The terminal front end as a production script uses it: transceiver-upload-cli and
// transceiver-sim as processes, the unit on a pseudo-terminal. Each run is judged by its exit
// status, the lines it printed and what the unit holds afterwards.
#include "e2e/cli_run.h"
#include "support/hex_image.h"
#include "support/not_a_file.h"
#include "support/pty_pair.h"
#include "support/sim_process.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>
#include <memory>

namespace {

constexpr int Complete = 0;
constexpr int BadArguments = 2;
constexpr int LinkCheckFailed = 3;
constexpr int FileCheckFailed = 4;
constexpr int NotRestored = 6;
constexpr int GivenUp = 7;

const QString Completed = QStringLiteral("Program complete, click on <Close> button");
const QString ImageName = QStringLiteral("UNIT.H86");

// The unit's configuration mnemonics, for runs with a list file.
constexpr const char* ListFile = "17\r\nUFQ\r\nDFQ\r\nUAT\r\nDAT\r\nAMP\r\nUMU\r\nDMU\r\nCLD\r\n"
                                 "AFR\r\nLCS\r\nLCW\r\nLFL\r\nREF\r\nUSA\r\nDSA\r\nCID\r\nXRF\r\n";

} // namespace

class TstCli : public QObject {
    Q_OBJECT

private slots:
    void wholeUpload_data();
    void wholeUpload();
    void unitDoesNotAnswer_data();
    void unitDoesNotAnswer();
    void programHoldingTheDeviceIsNamed();
    void badImage_data();
    void badImage();
    void givesUpAWaitWithoutEnd();
    void lostLine_data();
    void lostLine();
    void badArguments_data();
    void badArguments();
    void listsPorts();
};

void TstCli::wholeUpload_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("arguments"); // the image's place is "IMAGE"
    QTest::addColumn<QString>("imagePath");     // relative to the current directory
    QTest::addColumn<bool>("listFile");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("unitLine");
    QTest::addColumn<QString>("completion");

    const QStringList quickReset{"--reset-seconds", "1"};
    QTest::newRow("57600, built-in list, capture log")
        << quickReset + QStringList{"--baud", "57600"}
        << QStringList{"--port", "1", "--baud", "57600", "--capture", "IMAGE"} << ImageName << false
        << Complete << "Unit at 57K6 baud, address 0001" << Completed;
    // Found at 9600, moved to 19200 for the upload and returned to 9600; given its address
    // again at the end.
    QTest::newRow("search, another address, list file")
        << quickReset + QStringList{"--baud", "9600", "--address", "0042"}
        << QStringList{"--port", "1", "--baud", "19200", "--address", "0042", "--search", "IMAGE"}
        << ImageName << true << Complete << "Unit at 9600 baud, address 0042" << Completed;
    // The device stands for the remembered port (COM1, none being remembered); the image is
    // named by a path that the chooser takes typed.
    QTest::newRow("device path, image in a folder")
        << quickReset + QStringList{"--baud", "57600"}
        << QStringList{"--device", "SLAVE", "--baud", "57600", "IMAGE"} << "images/" + ImageName
        << false << Complete << "Unit at 57K6 baud, address 0001" << Completed;
    // Any name of the device will do: here a link in the current folder, as one in
    // /dev/serial/by-id would be.
    QTest::newRow("device named by a link in the current folder")
        << quickReset + QStringList{"--baud", "57600"}
        << QStringList{"--device", "LINK", "--baud", "57600", "IMAGE"} << ImageName << false
        << Complete << "Unit at 57K6 baud, address 0001" << Completed;
    // The blocks go on the unit's requests, after a turnaround longer than the least.
    QTest::newRow("57600, fast download")
        << quickReset + QStringList{"--baud", "57600"}
        << QStringList{"--port",          "1", "--baud",    "57600", "--fast",
                       "--turnaround-ms", "4", "--capture", "IMAGE"}
        << ImageName << false << Complete << "Unit at 57K6 baud, address 0001" << Completed;
    // The unit never answers the query of one setting: the upload completes and says so.
    QTest::newRow("a setting not read, not restored")
        << quickReset + QStringList{"--baud", "57600", "--ignore", "UFQ"}
        << QStringList{"--port", "1", "--baud", "57600", "IMAGE"} << ImageName << true
        << NotRestored << "Unit at 57K6 baud, address 0001"
        << "Program complete, but not restored: UFQ. Check the unit, then click on <Close> button";
}

void TstCli::wholeUpload() {
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, arguments);
    QFETCH(QString, imagePath);
    QFETCH(bool, listFile);
    QFETCH(int, status);
    QFETCH(QString, unitLine);
    QFETCH(QString, completion);

    SimProcess sim(simOptions);
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    const HexImage::Layout image = HexImage::SeededLayout({96}, 3);
    QVERIFY(QDir(cli.Dir.path()).mkpath(QFileInfo(imagePath).path()));
    QVERIFY(HexImage::WriteFile(cli.Path(imagePath), image));
    if (listFile)
        QVERIFY(WriteText(cli.Path("MEROCONF.TXT"), ListFile));
    arguments.replaceInStrings(QRegularExpression("^IMAGE$"), imagePath);
    arguments.replaceInStrings(QRegularExpression("^SLAVE$"), sim.SlavePath());
    if (arguments.contains("LINK")) {
        QVERIFY(QFile::link(sim.SlavePath(), cli.Path("unit-line")));
        arguments.replaceInStrings(QRegularExpression("^LINK$"), "unit-line");
    }

    const bool mapped = !arguments.contains("--device");
    QVERIFY2(cli.Run(arguments, Environment(mapped ? sim.SlavePath() : QString())),
             qPrintable(cli.Error));
    QVERIFY2(cli.Status == status, qPrintable(cli.Transcript()));

    // The report's lines close the output, in the window's order; no error box was raised.
    QVERIFY2(cli.Out.size() >= 4, qPrintable(cli.Transcript()));
    const QStringList report = cli.Out.mid(cli.Out.size() - 4);
    QCOMPARE(report[0], QString("Software has changed from 2.05 to 2.07"));
    QVERIFY2(report[1].startsWith("Upload time was "), qPrintable(report[1]));
    QCOMPARE(report[2], unitLine);
    QCOMPARE(report[3], completion);
    for (const QString& line : cli.Out)
        QVERIFY2(!line.startsWith("Error: ") && !line.contains('\r'), qPrintable(line));
    // Not a terminal: every block the window announced is a line of its own.
    const qint64 blocks = QFileInfo(cli.Path(imagePath)).size() / 360;
    for (qint64 k = 0; k <= blocks; ++k)
        QVERIFY(cli.Out.contains(QString("Sending block %1 of %2...").arg(k).arg(blocks)));
    // The port is said open once: the address panel's port line that repeats the comms
    // dialog's (the same port at the same rate) is left out, one that names a new rate is not.
    const QRegularExpression portLine("^Port (?:is )?open on com(\\d+), at (\\d+) baud$",
                                      QRegularExpression::CaseInsensitiveOption);
    QStringList portsShown;
    for (const QString& line : cli.Out) {
        const QRegularExpressionMatch match = portLine.match(line);
        if (match.hasMatch())
            portsShown << match.captured(1) + ',' + match.captured(2);
    }
    QVERIFY2(!portsShown.isEmpty(), qPrintable(cli.Transcript()));
    QVERIFY2(cli.Out.contains(QString("Port open on Com1, at %1 baud")
                                  .arg(arguments.at(arguments.indexOf("--baud") + 1))),
             qPrintable(cli.Transcript()));
    for (qsizetype i = 1; i < portsShown.size(); ++i)
        QVERIFY2(portsShown[i] != portsShown[i - 1], qPrintable(cli.Transcript()));
    // A copy in a folder of its own keeps its files there, and has nothing to say of it.
    QVERIFY2(cli.Out.filter(" are kept in ").isEmpty(), qPrintable(cli.Transcript()));
    // Without a list file the chooser for it was cancelled and the notice acknowledged.
    QCOMPARE(cli.Out.contains("Problem reading data file MEROCONF.TXT  Will use default data"),
             !listFile);

    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    QVERIFY2(sim.Flash() == HexImage::Flash(image), "the unit's flash is not the image");
    QCOMPARE(sim.State().value("version").toString(), QString("2.07"));
    QCOMPARE(sim.State().value("factory_mode").toBool(), false);
    if (arguments.contains("--capture")) {
        QFile capture(cli.Path("Capture.txt"));
        QVERIFY(capture.open(QIODevice::ReadOnly));
        QVERIFY(capture.readAll().contains("[ot]<0001/CCC=ENTER FLASH DOWNLOAD PROCEDURE"));
    } else {
        QVERIFY(!QFile::exists(cli.Path("Capture.txt")));
    }
}

void TstCli::unitDoesNotAnswer_data() {
    QTest::addColumn<QStringList>("simOptions"); // empty: no unit at all
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("failure"); // the window's text, the last line but `reasonLines`
    QTest::addColumn<int>("reasonLines");

    QTest::newRow("silent unit, use address above")
        << QStringList{"--silent"} << QStringList{"--port", "1", "--baud", "19200"}
        << "Timed out on address 0001 at 19200 baud. Select again." << 0;
    QTest::newRow("silent unit, search")
        << QStringList{"--silent"} << QStringList{"--port", "1", "--baud", "57600", "--search"}
        << "No response at any of baud rates. Check system setup." << 0;
    // The reason the system gave follows the dialog's line. MISSING is a name in the run's own
    // folder: a device's lock is named after its name, and a fixed one may be another's.
    QTest::newRow("no such device") << QStringList() << QStringList{"--device", "MISSING"}
                                    << "Port failed to open. Select again." << 1;
}

void TstCli::unitDoesNotAnswer() {
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, arguments);
    QFETCH(QString, failure);
    QFETCH(int, reasonLines);

    std::unique_ptr<SimProcess> sim;
    if (!simOptions.isEmpty()) {
        sim = std::make_unique<SimProcess>(simOptions);
        QVERIFY2(sim->Start(), qPrintable(sim->Error()));
    }
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({8})));
    const QString missing = cli.Path("ttyCLI");
    arguments.replaceInStrings(QRegularExpression("^MISSING$"), missing);
    QVERIFY2(cli.Run(arguments << ImageName, Environment(sim ? sim->SlavePath() : QString())),
             qPrintable(cli.Error));

    QVERIFY2(cli.Status == LinkCheckFailed, qPrintable(cli.Transcript()));
    QVERIFY2(cli.Out.size() > reasonLines, qPrintable(cli.Transcript()));
    QCOMPARE(cli.Out.at(cli.Out.size() - 1 - reasonLines), failure);
    if (reasonLines > 0)
        QVERIFY2(cli.Out.last().contains(missing), qPrintable(cli.Out.last()));
    QVERIFY(!cli.Out.contains("File open, format good: " + ImageName));
}

// A terminal program that holds the unit's device open without any lock: named, with its
// process number, before anything is sent.
void TstCli::programHoldingTheDeviceIsNamed() {
#ifndef Q_OS_LINUX
    QSKIP("the programs that hold a device are read from /proc");
#endif
    SimProcess sim({"--silent"});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    QProcess holder;
    holder.start("sh", {"-c", "exec sleep 120 3<>\"$0\"", sim.SlavePath()});
    QVERIFY(holder.waitForStarted());
    const qint64 pid = holder.processId();
    // Until its shell has become the program that holds the device.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::symLinkTarget(QString("/proc/%1/fd/3").arg(pid)) ==
                                 QFileInfo(sim.SlavePath()).canonicalFilePath(),
                             20000);
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({2})));
    QVERIFY2(cli.Run({"--port", "1", "--baud", "9600", ImageName}, Environment(sim.SlavePath())),
             qPrintable(cli.Error));
    holder.kill();
    holder.waitForFinished();
    QVERIFY2(cli.Status == LinkCheckFailed, qPrintable(cli.Transcript()));
    const QString named = QString("COM1 (%1) is open in another program: sleep (pid %2)")
                              .arg(sim.SlavePath())
                              .arg(pid);
    const qsizetype at = cli.Out.indexOf(named);
    QVERIFY2(at >= 0, qPrintable(cli.Transcript()));
    QVERIFY(at < cli.Out.indexOf("Timed out on address 0001 at 9600 baud. Select again."));
}

void TstCli::badImage_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("failure");

    QList<QByteArray> lines = HexImage::Lines(HexImage::SeededLayout({8}));
    QTest::newRow("empty file") << QByteArray() << "Bad first line ";
    QTest::newRow("no segment record first") << (lines.mid(1).join("\r\n") + "\r\n")
                                             << "Bad Data File format. Cannot use. Choose again.";
    lines[2][lines[2].size() - 1] = lines[2].endsWith('0') ? '1' : '0';
    QTest::newRow("a wrong checksum on line 3")
        << (lines.join("\r\n") + "\r\n")
        << "Line 3: checksum does not add up. Cannot use. Choose again.";
}

void TstCli::badImage() {
    QFETCH(QByteArray, text);
    QFETCH(QString, failure);

    SimProcess sim({"--baud", "57600"});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(WriteText(cli.Path(ImageName), text));
    QVERIFY2(cli.Run({"--port", "1", "--baud", "57600", ImageName}, Environment(sim.SlavePath())),
             qPrintable(cli.Error));

    QVERIFY2(cli.Status == FileCheckFailed, qPrintable(cli.Transcript()));
    QCOMPARE(cli.Out.last(), failure);
    // Nothing of the upload reached the unit.
    for (const QJsonValue command : sim.State().value("commands").toArray())
        QVERIFY2(!command.toString().contains("FAC="), qPrintable(command.toString()));
}

void TstCli::givesUpAWaitWithoutEnd() {
    // The unit stays silent after its reset: the window would try its three rates for ever.
    SimProcess sim({"--baud", "57600", "--reset-seconds", "600"});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({16})));
    QVERIFY2(cli.Run({"--port", "1", "--baud", "57600", "--give-up-after", "2", ImageName},
                     Environment(sim.SlavePath())),
             qPrintable(cli.Error));

    QVERIFY2(cli.Status == GivenUp, qPrintable(cli.Transcript()));
    // The last text shown, then what the run leaves behind.
    const qsizetype left = cli.Out.indexOf("The unit: after its reset, settings not yet restored.");
    QVERIFY2(left > 0 && left + 3 == cli.Out.size(), qPrintable(cli.Transcript()));
    QCOMPARE(cli.Out.at(left - 1), QString("Establishing communications..."));
    QVERIFY2(cli.Out.last().startsWith("Next: run the same command again; it restores them from "
                                       "that backup: "),
             qPrintable(cli.Out.last()));
    QVERIFY2(cli.Err.contains("gave up: nothing new shown for 2 s while finding the unit after "
                              "its reset"),
             qPrintable(cli.Err));
}

void TstCli::lostLine_data() {
    QTest::addColumn<QString>("away"); // --replug-seconds
    QTest::addColumn<int>("status");
    QTest::newRow("back after 3 s") << "3" << Complete;
    QTest::newRow("never back in time") << "600" << GivenUp;
}

// The adapter pulled among the blocks: the loss and the return are lines of the output, and a
// line that stays away is given up with the line named.
void TstCli::lostLine() {
    QFETCH(QString, away);
    QFETCH(int, status);
    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    const QString adapter = devices.filePath("ttyUSB0");
    SimProcess sim({"--baud", "57600", "--reset-seconds", "1", "--link", adapter,
                    "--replug-after-block", "3", "--replug-seconds", away});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    const HexImage::Layout image = HexImage::SeededLayout({64}, 5);
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), image));
    QVERIFY2(cli.Run({"--device", adapter, "--baud", "57600", "--give-up-after", "4", ImageName},
                     Environment(QString())),
             qPrintable(cli.Error));
    QVERIFY2(cli.Status == status, qPrintable(cli.Transcript()));

    const QString lost = QString("Waiting for COM1 (%1) to come back...").arg(adapter);
    const auto shown = std::find_if(cli.Out.begin(), cli.Out.end(), [&](const QString& line) {
        return line.startsWith("The line to the unit is lost (") && line.endsWith(lost);
    });
    QVERIFY2(shown != cli.Out.end(), qPrintable(cli.Transcript()));
    if (status == GivenUp) {
        // The loss is the last text shown; then what the run leaves behind.
        const qsizetype left = cli.Out.indexOf(*shown);
        QVERIFY2(left + 4 == cli.Out.size(), qPrintable(cli.Transcript()));
        QVERIFY2(cli.Out.at(left + 1).startsWith("The unit: in its flash download at block "),
                 qPrintable(cli.Transcript()));
        QVERIFY2(cli.Out.last().startsWith(
                     QString("Next: reconnect the unit's line (COM1 (%1)), then run the same "
                             "command again")
                         .arg(adapter)),
                 qPrintable(cli.Out.last()));
        QVERIFY2(cli.Err.contains(QString("gave up: the line to the unit is lost (")) &&
                     cli.Err.contains(QString("and COM1 (%1) has not come back within 4 s, "
                                              "while sending the blocks")
                                          .arg(adapter)),
                 qPrintable(cli.Err));
        return;
    }
    // The return is said, the window's block line comes back, and the upload ends as usual.
    const QStringList after = cli.Out.mid(int(std::distance(cli.Out.begin(), shown)) + 1, 2);
    QVERIFY2(after.size() == 2, qPrintable(cli.Transcript()));
    QCOMPARE(after[0], QString("The line to the unit is back: COM1 (%1).").arg(adapter));
    QVERIFY2(after[1].startsWith("Sending block "), qPrintable(cli.Transcript()));
    QCOMPARE(cli.Out.last(), Completed);
    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    QVERIFY2(sim.Flash() == HexImage::Flash(image), "the unit's flash is not the image");
}

void TstCli::badArguments_data() {
    QTest::addColumn<QStringList>("arguments"); // "IMAGE" is an image that exists
    QTest::addColumn<QString>("complaint");

    QTest::newRow("no image") << QStringList{"--port", "1"} << "no image file given";
    QTest::newRow("image missing") << QStringList{"NONE.H86"} << "no such image file: NONE.H86";
    QTest::newRow("two images") << QStringList{"IMAGE", "IMAGE"} << "one image file only";
    QTest::newRow("unknown option") << QStringList{"--turbo", "IMAGE"} << "unknown option: --turbo";
    QTest::newRow("turnaround too short")
        << QStringList{"--fast", "--turnaround-ms", "1", "IMAGE"} << "not a turnaround from 2";
    // Longer, the reply time-out at 57600 would run out before the tool answered.
    QTest::newRow("turnaround too long") << QStringList{"--fast", "--turnaround-ms", "401", "IMAGE"}
                                         << "not a turnaround from 2 to 400 ms: 401";
    QTest::newRow("turnaround without the fast download")
        << QStringList{"--turnaround-ms", "5", "IMAGE"} << "give --fast too";
    QTest::newRow("rate not listed")
        << QStringList{"--baud", "14400", "IMAGE"} << "not an upload rate: 14400";
    QTest::newRow("rate missing") << QStringList{"IMAGE", "--baud"} << "--baud needs a value";
    QTest::newRow("port not a number")
        << QStringList{"--port", "COM1", "IMAGE"} << "not a COM port number: COM1";
    QTest::newRow("port not offered")
        << QStringList{"--port", "9", "IMAGE"} << "the comms dialog offers no port 9";
    QTest::newRow("port twice") << QStringList{"--port", "1", "--device", "/dev/null", "IMAGE"}
                                << "--port and --device";
    QTest::newRow("address with a letter")
        << QStringList{"--address", "12x4", "IMAGE"} << "not a unit address: 12x4";
    // The address box would cut it to 0000, the address every unit answers.
    QTest::newRow("address of five digits")
        << QStringList{"--address", "10000", "IMAGE"} << "not a unit address: 10000";
    QTest::newRow("address of three digits")
        << QStringList{"--address", "042", "IMAGE"} << "not a unit address: 042";
    QTest::newRow("address with a blank")
        << QStringList{"--address", " 0042", "IMAGE"} << "not a unit address:  0042";
    QTest::newRow("image is a folder")
        << QStringList{"FOLDER"} << "not an image file: FOLDER: it is a folder, not a file";
#ifdef Q_OS_UNIX
    // Never opened: the open would wait for a writer for ever.
    QTest::newRow("image is a FIFO")
        << QStringList{"FIFO"} << "not an image file: FIFO: it is a pipe, a device or a socket";
    QTest::newRow("backup file is a FIFO")
        << QStringList{"--restore", "FIFO"}
        << "not a backup file: FIFO: it is a pipe, a device or a socket";
#endif
    QTest::newRow("no time to give up")
        << QStringList{"--give-up-after", "0", "IMAGE"} << "not a number of seconds";
    QTest::newRow("capture file without a name")
        << QStringList{"--capture-file=", "IMAGE"} << "--capture-file needs a file path";
    QTest::newRow("value for a switch")
        << QStringList{"--search=yes", "IMAGE"} << "--search takes no value";
}

void TstCli::badArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);

    CliRun cli;
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({8})));
    QVERIFY(MakeNotAFile("a folder", cli.Path("FOLDER")));
#ifdef Q_OS_UNIX
    QVERIFY(MakeNotAFile("a FIFO", cli.Path("FIFO")));
#endif
    arguments.replaceInStrings(QRegularExpression("^IMAGE$"), ImageName);
    QVERIFY2(cli.Run(arguments, Environment(QString())), qPrintable(cli.Error));

    QVERIFY2(cli.Status == BadArguments, qPrintable(cli.Transcript()));
    QVERIFY2(cli.Err.contains(complaint), qPrintable(cli.Err));
    // Stopped before the window did anything.
    QVERIFY2(cli.Out.isEmpty(), qPrintable(cli.Transcript()));
}

void TstCli::listsPorts() {
    PtyPair first;
    PtyPair second;
    CliRun cli;
    const QString link = cli.Path("COM2-unit");
    QVERIFY(QFile::link(second.SlavePath(), link));
    QProcessEnvironment environment = Environment(first.SlavePath());
    for (int port = 2; port <= 8; ++port)
        environment.remove(QStringLiteral("UPLOAD_COM%1").arg(port));
    environment.insert("UPLOAD_COM2", link);
    QVERIFY2(cli.Run({"--list-ports"}, environment), qPrintable(cli.Error));

    QVERIFY2(cli.Status == Complete, qPrintable(cli.Transcript()));
    QVERIFY2(cli.Out.size() >= 8, qPrintable(cli.Transcript()));
    QCOMPARE(cli.Out[0], "1\t" + first.SlavePath() + "\t(pseudo-terminal)\t-\t-\t-");
    QCOMPARE(cli.Out[1],
             "2\t" + link + " -> " + second.SlavePath() + "\t(pseudo-terminal)\t-\t-\t-");
    for (int port = 3; port <= 8; ++port)
        QVERIFY2(cli.Out[port - 1].startsWith(
                     QStringLiteral("%1\t/dev/ttyS%2\t").arg(port).arg(port - 1)),
                 qPrintable(cli.Out[port - 1]));
    // Then the system's other serial devices, which no port number stands for.
    for (const QString& line : cli.Out) {
        QCOMPARE(line.count('\t'), 5);
        QVERIFY2(cli.Out.indexOf(line) < 8 || line.startsWith("-\t/dev/"), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
