// The built transceiver-sim program: its command line, the first line of its output, the
// link, the state, flash and log files, signals, and a PC that keeps closing the port.
#include "pc_port.h"
#include "pseudo_terminal.h"
#include "sim_program.h"
#include "test_frames.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// CPU seconds the process has used so far, from /proc.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        // A negative result marks a failed read. CPU time cannot be negative, so the caller can
        // tell the two apart by testing its first reading.
        return -1;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // The text is cut two characters past the last ')', so index 0 is the process state, the third
    // field of the line. The user and system times are fields 14 and 15, hence indexes 11 and 12.
    // Both are in clock ticks: at 100 ticks a second, 150 and 50 give 2.0 seconds.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(::sysconf(_SC_CLK_TCK));
}

// toHex gives lower-case digits, 64 of them for SHA-256. The comparison with flash_sha256 in the
// state file is exact, so the case of the letters matters.
QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of the same name. The class has no fields: each test starts its
// own process and, where it needs files, its own temporary folder, so no test relies on an earlier
// one.
class TestSimProcess : public QObject {
    Q_OBJECT

private slots:
    void help();
    void badCommandLine_data();
    void badCommandLine();
    void deviceThatDoesNotOpen_data();
    void deviceThatDoesNotOpen();
    void servesASerialDevice();
    void wholeRunWithFiles();
    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();
    void portClosedAndReopenedWithoutBusyWaiting();
};

void TestSimProcess::help() {
    QProcess p;
    p.start(QStringLiteral(TRANSCEIVER_SIM_PATH), {"--help"});
    QVERIFY(p.waitForFinished(kStartMs));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray text = p.readAllStandardOutput();
    // The placeholder after an option is part of the text looked for, so rewording it in the help
    // output fails the test as surely as dropping the option. The option is also the failure
    // message, which names the one that is missing.
    for (const char* option : {"--device DEV",
                               "--link PATH",
                               "--address AAAA",
                               "--baud RATE",
                               "--unit-version V",
                               "--new-version V",
                               "--after-reset-baud RATE|upload",
                               "--refuse-rate RATE",
                               "--old-eid",
                               "--reset-seconds S",
                               "--drop-every N",
                               "--corrupt-block K",
                               "--refuse-factory N",
                               "--noise",
                               "--silent",
                               "--state FILE",
                               "--flash-out FILE",
                               "--log FILE",
                               "--no-pacing",
                               "--config MNE=VALUE",
                               "--factory KEY=VALUE",
                               "--ignore",
                               "--noise-seed N",
                               "--frame-timeout-ms MS",
                               "--replug-after-reply K",
                               "--replug-after-block N",
                               "--replug-seconds S",
                               "--version",
                               "--help"}) {
        QVERIFY2(text.contains(option), option);
    }
}

void TestSimProcess::badCommandLine_data() {
    // The column names must match the QFETCH names in the test, and the types must match too, or
    // the fetch fails at run time.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("rate") << QStringList{"--baud", "14400"} << QByteArray("not a rate of the unit");
    QTest::newRow("unknown") << QStringList{"--speed", "9600"}
                             << QByteArray("unknown option: --speed");
    // /dev/null exists but is no serial device. Expecting a message about the combination, with
    // exit code 2, requires the options to be judged before the device is tried.
    QTest::newRow("link with a device") << QStringList{"--device", "/dev/null", "--link", "x"}
                                        << QByteArray("--link goes with a pseudo-terminal only");
    QTest::newRow("a device to be pulled")
        << QStringList{"--device", "/dev/null", "--replug-after-reply", "3"}
        << QByteArray("the simulator cannot pull a real adapter");
}

void TestSimProcess::badCommandLine() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    QProcess p;
    p.start(QStringLiteral(TRANSCEIVER_SIM_PATH), args);
    QVERIFY(p.waitForFinished(kStartMs));
    // Exit code 2 stands for a bad command line; a device that cannot be opened gives 1 in the
    // test below. Scripts can tell the two apart without reading the message.
    QCOMPARE(p.exitCode(), 2);
    // Standard output must stay empty on failure, because its first line is what a caller reads to
    // learn that the simulator is up. Complaints go to standard error.
    QVERIFY(p.readAllStandardOutput().isEmpty());
    const QByteArray error = p.readAllStandardError();
    QVERIFY2(error.contains(message), error.constData());
}

// The devices are names in the test's own folder: nothing there is another program's.
void TestSimProcess::deviceThatDoesNotOpen_data() {
    QTest::addColumn<bool>("plainFile"); // else nothing at all by that name
    QTest::addColumn<QByteArray>("message");
    // The messages start with a colon because the test puts the device path directly in front of
    // them, which checks that the complaint names the right device.
    QTest::newRow("missing") << false << QByteArray(": No such file");
    QTest::newRow("not a serial device") << true << QByteArray(": not a serial device");
}

void TestSimProcess::deviceThatDoesNotOpen() {
    QFETCH(bool, plainFile);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("ttyS9"));
    if (plainFile) {
        // Opening for writing creates an empty file, and leaving this block closes it, so the path
        // exists as a plain file before the program starts.
        QFile plain(device);
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    QProcess p;
    p.start(QStringLiteral(TRANSCEIVER_SIM_PATH), {"--device", device});
    QVERIFY(p.waitForFinished(kStartMs));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    const QByteArray error = p.readAllStandardError();
    QVERIFY2(error.contains(QFile::encodeName(device) + message), error.constData());
}

void TestSimProcess::servesASerialDevice() {
    // The slave of a pseudo-terminal stands for the device; the test is the PC at its master.
    sim::PseudoTerminal wire;
    const QString device = QString::fromStdString(wire.slavePath());
    QTemporaryDir dir;
    const QString state = dir.filePath("state.json");
    SimProcess sim;
    QVERIFY(sim.start({"--device", device, "--baud", "4800", "--state", state}));
    // With --device the program reports the given path itself, where it otherwise reports the
    // pseudo-terminal it made.
    QCOMPARE(sim.slave, device);
    // On Linux the master of a pseudo-terminal reports the settings made on its slave, so this
    // shows the rate the simulator put on its device. A failed call gives B0, which equals none of
    // the rates compared here and so fails the check.
    const auto deviceRate = [&wire] {
        termios settings{};
        return ::tcgetattr(wire.masterFd(), &settings) == 0 ? cfgetospeed(&settings) : B0;
    };
    QCOMPARE(deviceRate(), speed_t(B4800));

    PcPort pc(device);
    // The PC end has to talk through the master that is already open. Opening the device path
    // would put it on the same side as the simulator.
    QVERIFY(pc.useOpenLine(wire.masterFd()));
    QCOMPARE(pc.command("0001", "RET?"), QByteArray(">0001/RET=MERO-KOVI CTRL  2.05\r\n"));
    // The unit sets the new rate on its device once the answer is out.
    QCOMPARE(pc.command("0001", "SBR=38K4"), QByteArray(">0001/SBR=38K4\r\n"));
    // The reply arrives before the rate is changed, so a single look here could still find 4800.
    // Polling waits for the change.
    QTRY_COMPARE_WITH_TIMEOUT(deviceRate(), speed_t(B38400), kFileMs);
    QCOMPARE(pc.command("0001", "SBR?"), QByteArray(">0001/SBR=38K4\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(readState(state)["baud"].toInt(), 38400, kFileMs);
}

// The steps build on each other: settings first, then factory mode, which the download needs, then
// the blocks, the reset, and last the files and the new identity. Moving a command also changes
// the exact command lists compared below.
void TestSimProcess::wholeRunWithFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("COM1");
    const QString state = dir.filePath("state.json");
    const QString flash = dir.filePath("flash.bin");
    const QString log = dir.filePath("log.txt");
    SimProcess sim;
    // Paced as a real line, at the highest rate to keep it short.
    QVERIFY(sim.start({"--link", link, "--state", state, "--flash-out", flash, "--log", log,
                       "--address", "0042", "--baud", "57600", "--reset-seconds", "0.2"}));
    QVERIFY(sim.slave.startsWith("/dev/"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.slave);

    // The PC goes in through the symbolic link, so the link is shown to work as a port name as
    // well as to point at the slave.
    PcPort pc(link);
    QVERIFY(pc.open(57600));
    QCOMPARE(pc.command("0042", "RET?"), QByteArray(">0042/RET=MERO-KOVI CTRL  2.05\r\n"));
    QCOMPARE(pc.command("0042", "UFQ=455.0000"), QByteArray(">0042/UFQ=455.0000\r\n"));

    // An erased flash reads as all ones: 128 * 1024 = 131072 bytes of 0xFF. The same image is the
    // base for the contents expected after the download.
    const QByteArray erased(qsizetype{128} * 1024, char(0xFF));
    // The state file follows the reply with some delay. Waiting for the last value set means that
    // the copy read next already holds everything before it.
    QTRY_COMPARE_WITH_TIMEOUT(readState(state)["config"].toObject()["UFQ"].toString(),
                              QString("455.0000"), kFileMs);
    QJsonObject s = readState(state);
    QCOMPARE(strings(s["addresses"]), QStringList{"0042"});
    QCOMPARE(s["address"].toString(), QString("0042"));
    QCOMPARE(s["baud"].toInt(), 57600);
    QCOMPARE(s["version"].toString(), QString("2.05"));
    QCOMPARE(s["factory_mode"].toBool(), false);
    QCOMPARE(s["config"].toObject().size(), 17);
    QCOMPARE(s["config"].toObject()["CID"].toString().size(), 24);
    // QJsonObject returns its keys sorted, so the expected list has to be in alphabetical order.
    QCOMPARE(s["factory"].toObject().keys(),
             (QStringList{"DBA", "DIF", "EIDM", "EIDS", "EIDT", "UBA", "UIF"}));
    QCOMPARE(strings(s["commands"]), (QStringList{"<0042/RET?", "<0042/UFQ=455.0000"}));
    QCOMPARE(s["flash_sha256"].toString().toLatin1(), sha256Hex(erased));

    // The blank after E is part of the command. The reply leaves it out, but the command list in
    // the state file keeps it.
    QCOMPARE(pc.command("0042", "FAC=E "), QByteArray(">0042/FAC=E\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(readState(state)["factory_mode"].toBool(), kFileMs);
    QCOMPARE(pc.command("0042", "CCC=ENTER FLASH DOWNLOAD PROCEDURE"),
             QByteArray(">0042/SEND BLOCK\r\n"));
    QByteArray expected = erased;
    // Address 0x80 is 128, the start of the second block. The flipped bit leaves the length of the
    // frame alone, so the unit gets a complete frame and must refuse it for its contents.
    QByteArray damaged = downloadFrame(0x80, blockPattern(1));
    damaged[40] = char(damaged[40] ^ 0x04);
    pc.write(downloadFrame(0, blockPattern(0)));
    QCOMPARE(pc.readLine(), QByteArray(">0042/SEND\r\n"));
    pc.write(damaged);
    QCOMPARE(pc.readLine(), QByteArray(">0042/RESEND\r\n"));
    // The answer RESEND leaves the unit waiting for the same block, so the intact frame goes to
    // the same address again.
    pc.write(downloadFrame(0x80, blockPattern(1)));
    QCOMPARE(pc.readLine(), QByteArray(">0042/SEND\r\n"));
    // Bytes 0 to 127 hold the first pattern and 128 to 255 the second; the rest stays 0xFF. The
    // damaged frame must leave no trace in this image.
    expected.replace(0, 128, blockPattern(0));
    expected.replace(0x80, 128, blockPattern(1));
    pc.write("UPLOAD DONE\r");
    QCOMPARE(pc.readLine(), QByteArray(">0042/RESETTING\r\n"));

    // The phase is normal before a download as well, so waiting for it alone could be satisfied by
    // an older state file. The reset count has to be seen first.
    QTRY_COMPARE_WITH_TIMEOUT(readState(state)["resets"].toInt(), 1, kFileMs);
    QTRY_COMPARE_WITH_TIMEOUT(readState(state)["phase"].toString(), QString("normal"), kFileMs);
    s = readState(state);
    // After the reset the unit has 0001 next to its own address, works at 9600 and reports the new
    // version, although the run began at 57600 with 0042 alone.
    QCOMPARE(strings(s["addresses"]), (QStringList{"0001", "0042"}));
    QCOMPARE(s["baud"].toInt(), 9600);
    QCOMPARE(s["version"].toString(), QString("2.07"));
    // The refused frame is not counted as received: three frames were sent, two were taken and one
    // was asked for again.
    QCOMPARE(s["blocks_received"].toInt(), 2);
    QCOMPARE(s["blocks_resent"].toInt(), 1);
    // UFQ was set to 455.0000 before the download, so any other value shows that the reset did not
    // keep the setting.
    QVERIFY(s["config"].toObject()["UFQ"].toString() != "455.0000");
    QCOMPARE(s["flash_sha256"].toString().toLatin1(), sha256Hex(expected));
    QCOMPARE(s["factory_mode"].toBool(), false);
    // Frame addresses are written as five hexadecimal digits, so 0x80 appears as 00080. The
    // refused frame keeps its own entry before the good one.
    QCOMPARE(strings(s["commands"]),
             (QStringList{"<0042/RET?", "<0042/UFQ=455.0000", "<0042/FAC=E ",
                          "<0042/CCC=ENTER FLASH DOWNLOAD PROCEDURE", "frame 00000",
                          "frame 00080 refused", "frame 00080", "UPLOAD DONE"}));
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(flash).size(), qint64(128 * 1024), kFileMs);
    QFile flashFile(flash);
    QVERIFY(flashFile.open(QIODevice::ReadOnly));
    QCOMPARE(flashFile.readAll(), expected);

    // The unit came out of the reset at 9600, so the port must leave 57600 before anything can be
    // read.
    QVERIFY(pc.reopen(9600));
    QCOMPARE(pc.command("0001", "RET?"), QByteArray(">0001/RET=MERO-KOVI CTRL  2.07\r\n"));

    // A sent line is logged once its last character is out, a moment after the PC has it.
    const auto logged = [&log] {
        // A log that cannot be opened yet gives an empty array, which lets the polling below try
        // again instead of failing.
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The log writes control characters as visible escapes, so the text sought holds a backslash
    // and a letter, not a real carriage return. Both rates are logged, that of the PC and that of
    // the unit.
    QTRY_VERIFY_WITH_TIMEOUT(
        logged().contains("tx pc=9600 unit=9600 \">0001/RET=MERO-KOVI CTRL  2.07\\r\\n\""),
        kFileMs);
    // These lines are older than the one just waited for, so they can be checked at once.
    QVERIFY(logged().contains("rx pc=57600 unit=57600 \"<0042/RET?\\r\""));
    QVERIFY(logged().contains("tx pc=57600 unit=57600 \">0042/RESEND\\r\\n\""));
}

void TestSimProcess::endsCleanlyOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSimProcess::endsCleanlyOnSignal() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString link = dir.filePath("unit");
    const QString state = dir.filePath("state.json");
    const QString flash = dir.filePath("flash.bin");
    SimProcess sim;
    QVERIFY(sim.start({"--link", link, "--state", state, "--flash-out", flash, "--no-pacing"}));
    PcPort pc(link);
    QVERIFY(pc.open(9600));
    // The rate is changed shortly before the signal, so the state file checked after the exit must
    // hold this last change.
    QCOMPARE(pc.command("0001", "SBR=19K2"), QByteArray(">0001/SBR=19K2\r\n"));
    pc.close();

    QCOMPARE(::kill(pid_t(sim.process.processId()), signal), 0);
    QVERIFY(sim.process.waitForFinished(kStartMs));
    // A process ended by the default action of a signal counts as CrashExit. NormalExit with code
    // 0 shows that the program caught the signal and left by itself.
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    // exists() follows a link and is false for one whose target has gone. The second test is
    // needed to catch a dangling link left behind.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    // The process has ended, so nothing more will be written and one read is enough.
    const QJsonObject s = readState(state);
    QCOMPARE(s["baud"].toInt(), 19200);
    QCOMPARE(strings(s["commands"]), QStringList{"<0001/SBR=19K2"});
    QFile flashFile(flash);
    QVERIFY(flashFile.open(QIODevice::ReadOnly));
    // The flash file is expected even though no download took place, and then holds the erased
    // image.
    QCOMPARE(flashFile.readAll(), QByteArray(qsizetype{128} * 1024, char(0xFF)));
}

void TestSimProcess::portClosedAndReopenedWithoutBusyWaiting() {
    SimProcess sim;
    QVERIFY(sim.start({}));
    PcPort pc(sim.slave);
    // Twenty rounds exercise the hang-up that follows each close; the unit must answer the next
    // opening as if nothing had happened.
    for (int round = 0; round < 20; ++round) {
        QVERIFY(pc.open(9600));
        QCOMPARE(pc.command("0001", "RET?"), QByteArray(">0001/RET=MERO-KOVI CTRL  2.05\r\n"));
        pc.close();
    }
    // While nobody has the port open the master reports a hang-up at once on every poll;
    // a unit that polled on regardless would burn a whole processor here.
    const qint64 pid = sim.process.processId();
    const double before = cpuSeconds(pid);
    // The port is closed during this pause. A busy loop would use about 1.5 CPU seconds in it, so
    // the limit of 0.75 leaves room for a slow machine and still catches one.
    QThread::msleep(1500);
    const double used = cpuSeconds(pid) - before;
    QVERIFY(before >= 0);
    QVERIFY2(used < 0.75, qPrintable(QString::number(used)));

    // Idling must not mean having given up: the port is opened once more to show that the waiting
    // unit notices the PC again.
    QVERIFY(pc.open(9600));
    QCOMPARE(pc.command("0001", "RET?"), QByteArray(">0001/RET=MERO-KOVI CTRL  2.05\r\n"));
    QCOMPARE(sim.process.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_sim_process.moc"
