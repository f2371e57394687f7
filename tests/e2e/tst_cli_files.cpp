// Files the terminal front end cannot write, against transceiver-sim as a process: the settings
// backup on a full disk or in a read-only program folder (nothing of the image reaches the unit,
// which leaves factory mode, and the run ends with status 8 and the reason), the capture log in
// a missing folder or cut off by a full disk (status 4, never 0), and a comms.txt that holds no
// choice (said once, taken as absent). Each is said once, with the path and the system's reason.
#include "e2e/cli_run.h"
#include "link/file_size_limit.h"
#include "support/hex_image.h"
#include "support/ordinary_user.h"
#include "support/sim_process.h"

#include <QDir>
#include <QJsonArray>
#include <QScopeGuard>
#include <QtTest>
#include <memory>

namespace {

constexpr int Complete = 0;
constexpr int FileCheckFailed = 4;
constexpr int BackupNotSaved = 8;

const QString ImageName = QStringLiteral("UNIT.H86");
const QStringList Unit{"--baud", "57600", "--reset-seconds", "1"};

// Room for the line's lock file (about 100 bytes), not for a backup (over 250).
constexpr rlim_t NoRoomForABackup = 200;
// Room for the backup, not for the capture log of the whole upload.
constexpr rlim_t NoRoomForTheLog = 2000;

int LinesWith(const QStringList& lines, const QString& text) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&text](const QString& line) { return line.contains(text); }));
}

bool ReceivedAny(const SimProcess& sim, const QString& start) {
    for (const QJsonValue command : sim.State().value("commands").toArray())
        if (command.toString().startsWith(start))
            return true;
    return false;
}

// The program folder, read-only to the ordinary user the program runs as, with no data folder
// to stand in for it.
QProcessEnvironment WithoutDataFolder(const CliRun& cli) {
    QProcessEnvironment environment = Environment(QString());
    environment.insert(QStringLiteral("HOME"), cli.Folder);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), cli.Path(QStringLiteral("data")));
    return environment;
}

} // namespace

class TstCliFiles : public QObject {
    Q_OBJECT

private slots:
    void filesThatCannotBeWritten_data();
    void filesThatCannotBeWritten();
    void garbageCommsChoiceTakenAsAbsent();
};

void TstCliFiles::filesThatCannotBeWritten_data() {
    QTest::addColumn<int>("fileSizeLimit"); // 0: none
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // in exactly one line of the output, with the path
    QTest::addColumn<QString>("path"); // in the program folder
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<int>("backups");

    QTest::newRow("backup on a full disk")
        << int(NoRoomForABackup) << false << QStringList() << BackupNotSaved
        << "File too large. The unit has left factory mode."
        << "Backup-0001-" << false << 0;
    QTest::newRow("backup in a read-only program folder")
        << 0 << true << QStringList() << BackupNotSaved
        << "Permission denied. The unit has left factory mode."
        << "Backup-0001-" << false << 0;
    QTest::newRow("backup on a full disk, --no-backup-file")
        << int(NoRoomForABackup) << false << QStringList{"--no-backup-file"} << Complete
        << "File too large. The upload goes on without a backup file."
        << "Backup-0001-" << true << 0;
    QTest::newRow("capture log cut off by a full disk")
        << int(NoRoomForTheLog) << false << QStringList{"--capture"} << FileCheckFailed
        << "Error: Cannot write the capture file"
        << "Capture.txt" << true << 1;
    QTest::newRow("capture file in a missing folder")
        << 0 << false << QStringList{"--capture-file", "missing/capture.txt"} << FileCheckFailed
        << "Error: Cannot open the capture file"
        << "missing/capture.txt" << false << 0;
}

void TstCliFiles::filesThatCannotBeWritten() {
    QFETCH(int, fileSizeLimit);
    QFETCH(bool, readOnlyFolder);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(QString, path);
    QFETCH(bool, uploaded);
    QFETCH(int, backups);

    SimProcess sim(Unit);
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    const QJsonObject before = sim.State();
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    const HexImage::Layout image = HexImage::SeededLayout({16}, 5);
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), image));
    arguments << "--device" << sim.SlavePath() << "--baud"
              << "57600" << ImageName;

    const auto writable = qScopeGuard([&cli] { OrdinaryUser::Share(cli.Folder, true); });
    if (readOnlyFolder) {
        QCOMPARE(OrdinaryUser::FreeLineLock(sim.SlavePath()), QString());
        QVERIFY(OrdinaryUser::Share(sim.SlavePath(), true));
        QVERIFY(OrdinaryUser::Share(cli.Folder));
        const OrdinaryUser user;
        cli.Start(arguments, WithoutDataFolder(cli));
    } else if (fileSizeLimit > 0) {
        const FileSizeLimit limit{rlim_t(fileSizeLimit)};
        cli.Start(arguments, Environment(QString()));
    } else {
        cli.Start(arguments, Environment(QString()));
    }
    QVERIFY2(cli.Finish(), qPrintable(cli.Error));
    QVERIFY2(cli.Status == status, qPrintable(cli.Transcript()));

    // Said once, in words, naming the file.
    QVERIFY2(LinesWith(cli.Out, said) == 1, qPrintable(cli.Transcript()));
    const QString line = cli.Out.filter(said).value(0);
    QVERIFY2(line.contains(QDir::toNativeSeparators(cli.Path(path))), qPrintable(line));
    if (status == BackupNotSaved)
        QVERIFY2(cli.Err.contains(said.left(said.indexOf('.'))), qPrintable(cli.Err));
    QCOMPARE(QDir(cli.Folder).entryList({"Backup-*"}, QDir::Files | QDir::Hidden).size(), backups);

    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    const QJsonObject after = sim.State();
    QCOMPARE(after.value("factory_mode").toBool(), false);
    QCOMPARE(after.value("config"), before.value("config"));
    QCOMPARE(after.value("factory"), before.value("factory"));
    if (uploaded) {
        QVERIFY2(sim.Flash() == HexImage::Flash(image), "the unit's flash is not the image");
        QCOMPARE(after.value("version").toString(), QString("2.07"));
        return;
    }
    // Nothing of the image reached the unit: no download command, no block.
    QCOMPARE(after.value("blocks_received").toInt(), 0);
    QVERIFY(!ReceivedAny(sim, "<0001/CCC="));
    QCOMPARE(after.value("version").toString(), before.value("version").toString());
    if (status == BackupNotSaved) {
        const QJsonArray commands = after.value("commands").toArray();
        QCOMPARE(commands.last().toString(), QString("<0001/FAC=D "));
    } else {
        QCOMPARE(after.value("commands").toArray().size(), 0); // stopped before the port opened
    }
}

void TstCliFiles::garbageCommsChoiceTakenAsAbsent() {
    // The device stands for the remembered port: port 1 when comms.txt holds none.
    SimProcess sim(Unit);
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    const HexImage::Layout image = HexImage::SeededLayout({8}, 6);
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), image));
    QVERIFY(WriteText(cli.Path("comms.txt"), "CommPortBox\r\n"));
    QVERIFY2(cli.Run({"--device", sim.SlavePath(), "--baud", "57600", ImageName},
                     Environment(QString())),
             qPrintable(cli.Error));
    QVERIFY2(cli.Status == Complete, qPrintable(cli.Transcript()));
    const QStringList errors = cli.Out.filter(QRegularExpression("^Error: "));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("Error: " + cli.Path("comms.txt") + " names port \"C\""),
             qPrintable(errors.first()));
    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    QVERIFY2(sim.Flash() == HexImage::Flash(image), "the unit's flash is not the image");
}

QTEST_MAIN(TstCliFiles)
#include "tst_cli_files.moc"
