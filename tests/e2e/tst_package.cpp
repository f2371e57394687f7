// The installed program: the build installed into a temporary DESTDIR as a package would lay it
// out, its terminal front end run from there by an ordinary user from a folder of his own against
// the installed simulated unit; and the Debian package that cpack makes of it.
#include "e2e/cli_run.h"
#include "support/hex_image.h"
#include "support/ordinary_user.h"
#include "support/required_tool.h"
#include "support/sim_process.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

namespace {

const QString Completed = QStringLiteral("Program complete, click on <Close> button");
// What the package holds, below its prefix.
const QStringList InstalledFiles{"bin/transceiver-upload",
                                 "bin/transceiver-upload-cli",
                                 "bin/transceiver-sim",
                                 "share/transceiver-upload/upload16.hlp",
                                 "share/applications/transceiver-upload.desktop",
                                 "share/icons/hicolor/scalable/apps/transceiver-upload.svg"};
// Made with help2man, where it is installed.
const QStringList ManualPages{"share/man/man1/transceiver-upload-cli.1",
                              "share/man/man1/transceiver-sim.1"};

// Runs a program to its end; its standard output, or why it failed in `problem`.
QByteArray
RunTool(const QString& program, const QStringList& arguments, QString& problem,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QString& folder = QString()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        problem = QStringLiteral("%1 %2 failed: %3")
                      .arg(program, arguments.join(' '),
                           QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    problem.clear();
    return process.readAllStandardOutput();
}

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Installs the build below `destDir` with the prefix /usr, as the package lays it out; the
// prefix's folder, or in `problem` why the install failed or which of `files` it left out.
QString InstallInto(const QTemporaryDir& destDir, const QStringList& files, QString& problem) {
    QProcessEnvironment install = QProcessEnvironment::systemEnvironment();
    install.insert("DESTDIR", destDir.path());
    RunTool(TEST_CMAKE_COMMAND, {"--install", TEST_BUILD_DIR, "--prefix", "/usr"}, problem,
            install);
    const QString prefix = destDir.filePath("usr");
    for (const QString& file : files)
        if (problem.isEmpty() && !QFileInfo::exists(prefix + '/' + file))
            problem = QStringLiteral("not installed: %1").arg(file);
    return prefix;
}

} // namespace

class TstPackage : public QObject {
    Q_OBJECT
private slots:
    void installedProgramKeepsItsFilesInTheDataFolder();
    void manualPagesHoldTheHelpTexts();
    void debianPackage();
};

void TstPackage::installedProgramKeepsItsFilesInTheDataFolder() {
    QTemporaryDir destDir;
    QString problem;
    const QString prefix = InstallInto(destDir, InstalledFiles, problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // As the system's own folder of programs, which no ordinary user may write.
    const QString bin = prefix + "/bin";
    QVERIFY(OrdinaryUser::Share(destDir.path()) && OrdinaryUser::Share(bin));
    const auto writable = qScopeGuard([&] { OrdinaryUser::Share(bin, true); });

    SimProcess sim({"--baud", "57600", "--reset-seconds", "1"}, bin + "/transceiver-sim");
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    const QString lock = OrdinaryUser::FreeLineLock(sim.SlavePath());
    QVERIFY2(lock.isEmpty(), qPrintable(lock));
    QVERIFY(OrdinaryUser::Share(sim.SlavePath(), true));

    // The technician's own folder, with the image, and his home with no data folder yet.
    CliRun cli;
    cli.Program = bin + "/transceiver-upload-cli";
    QTemporaryDir home;
    QVERIFY(OrdinaryUser::Share(cli.Dir.path(), true) && OrdinaryUser::Share(home.path(), true));
    const HexImage::Layout image = HexImage::SeededLayout({40}, 5);
    QVERIFY(HexImage::WriteFile(cli.Path("UNIT.H86"), image));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.remove("XDG_DATA_HOME");
    environment.insert("UPLOAD_COM1", sim.SlavePath());
    {
        const OrdinaryUser user;
        QVERIFY2(cli.Run({"--port", "1", "--baud", "57600", "UNIT.H86"}, environment),
                 qPrintable(cli.Error));
    }
    QVERIFY2(cli.Status == 0, qPrintable(cli.Transcript()));
    QCOMPARE(cli.Out.last(), Completed);
    for (const QString& line : cli.Out)
        QVERIFY2(!line.startsWith("Error: "), qPrintable(line));

    // "comms.txt" and the backup went to the data folder, made for them; nothing beside the
    // program or in the working folder.
    const QString data = home.filePath(".local/share/Transceiver Upload");
    const QStringList kept = FilesIn(data);
    QVERIFY2(kept.contains("comms.txt"), qPrintable(kept.join(' ')));
    QCOMPARE(kept.filter(QRegularExpression("^Backup-0001-\\d{8}-\\d{6}\\.txt$")).size(), 1);
    QFile comms(data + "/comms.txt");
    QVERIFY(comms.open(QIODevice::ReadOnly));
    QCOMPARE(comms.readAll(), QByteArray("1,57600\r\n"));
    QCOMPARE(FilesIn(bin),
             QStringList({"transceiver-sim", "transceiver-upload", "transceiver-upload-cli"}));
    QCOMPARE(FilesIn(cli.Dir.path()), QStringList{"UNIT.H86"});

    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    QVERIFY2(sim.Flash() == HexImage::Flash(image), "the unit's flash is not the image");
}

// The terminal front end's page has every form of its use in its synopsis and every option of its
// --help as an option of its own: help2man takes a further form only from a line that begins
// "  or:", and an option only from a line that begins with it.
void TstPackage::manualPagesHoldTheHelpTexts() {
    REQUIRE_TOOL("help2man", "help2man");
    QTemporaryDir destDir;
    QString problem;
    const QString prefix = InstallInto(destDir, ManualPages, problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const QString help = QString::fromLocal8Bit(
        RunTool(prefix + "/bin/transceiver-upload-cli", {"--help"}, problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QFile file(prefix + "/share/man/man1/transceiver-upload-cli.1");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    const qsizetype synopsis = page.indexOf("\n.SH SYNOPSIS\n");
    const qsizetype description = page.indexOf("\n.SH DESCRIPTION\n");
    QVERIFY(synopsis >= 0 && description > synopsis);
    // The forms: the lines from "Usage:" to the first empty one.
    const QStringList forms = help.left(help.indexOf("\n\n")).split('\n');
    QCOMPARE(page.mid(synopsis, description - synopsis).count("\n.B transceiver-upload-cli\n"),
             forms.size());

    const QRegularExpression optionLine("^  (--[a-z-]+)");
    QStringList options;
    for (const QString& line : help.split('\n')) {
        const QRegularExpressionMatch match = optionLine.match(line);
        if (match.hasMatch())
            options << match.captured(1);
    }
    for (const char* option :
         {"--device", "--capture-file", "--restore", "--check", "--list-ports"})
        QVERIFY2(options.contains(option), option);
    for (QString option : options) {
        const QString heading = ".TP\n\\fB" + option.replace('-', "\\-") + "\\fR";
        QVERIFY2(page.contains(heading), qPrintable(heading));
    }
}

void TstPackage::debianPackage() {
    REQUIRE_TOOL("help2man", "help2man");
    REQUIRE_TOOL("dpkg-shlibdeps", "dpkg-dev");
    QTemporaryDir out;
    QString problem;
    RunTool(TEST_CPACK_COMMAND, {"-G", "DEB", "--config", TEST_BUILD_DIR "/CPackConfig.cmake"},
            problem, QProcessEnvironment::systemEnvironment(), out.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QStringList packages = QDir(out.path()).entryList({"transceiver-upload_*.deb"});
    QCOMPARE(packages.size(), 1);
    const QString deb = out.filePath(packages.first());

    // The libraries come from what the programs link.
    const QString depends =
        QString::fromUtf8(RunTool("dpkg-deb", {"--field", deb, "Depends"}, problem)).trimmed();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (const char* library : {"libqt6serialport6", "libqt6widgets6", "libqt6core6", "libc6"})
        QVERIFY2(depends.contains(QLatin1String(library)), qPrintable(depends));
    const QString contents = QString::fromUtf8(RunTool("dpkg-deb", {"--contents", deb}, problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (const QString& file : InstalledFiles + ManualPages)
        QVERIFY2(contents.contains(" ./usr/" + file + '\n'), qPrintable(file));
}

QTEST_GUILESS_MAIN(TstPackage)
#include "tst_package.moc"
