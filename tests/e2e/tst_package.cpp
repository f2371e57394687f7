// The installed program: the build installed into a temporary DESTDIR as a package would lay it
// out, its terminal front end run from there by an ordinary user from a folder of his own with the
// installed examples against the installed simulated unit, the three programs' versions, the
// window without a display; and the Debian package that cpack makes of it, checked by lintian.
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
                                 "bin/transceiver-station",
                                 "share/transceiver-upload/upload16.hlp",
                                 "share/transceiver-upload/examples/DEMO.H86",
                                 "share/transceiver-upload/examples/MEROCONF.TXT",
                                 "share/applications/transceiver-upload.desktop",
                                 "share/applications/transceiver-station.desktop",
                                 "share/icons/hicolor/scalable/apps/transceiver-upload.svg",
                                 "share/doc/transceiver-upload/copyright",
                                 "share/doc/transceiver-upload/changelog.gz",
                                 "share/man/man1/transceiver-upload.1.gz",
                                 "share/man/man1/transceiver-station.1.gz"};
// Made with help2man, where it is installed.
const QStringList ManualPages{"share/man/man1/transceiver-upload-cli.1.gz",
                              "share/man/man1/transceiver-sim.1.gz"};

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

// The text of an installed manual page.
QString ManualPage(const QString& prefix, const QString& program, QString& problem) {
    return QString::fromUtf8(
        RunTool("gzip", {"-dc", prefix + "/share/man/man1/" + program + ".1.gz"}, problem));
}

// The environment of a session without a desktop, as over ssh or in a script.
QProcessEnvironment WithoutADisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(name);
    return environment;
}

// The flash a unit holds after `image`, as srecord reads the image.
QByteArray FlashedBySrecord(const QString& image, const QString& folder) {
    const QString out = folder + "/srecord.bin";
    QString problem;
    RunTool("srec_cat", {image, "-intel", "-fill", "0xFF", "0", "0x20000", "-o", out, "-binary"},
            problem);
    QFile file(out);
    const QByteArray flash =
        problem.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QFile::remove(out);
    return flash;
}

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Installs the build below `destDir` with the prefix /usr, as the package lays it out; the
// prefix's folder, or in `problem` why the install failed.
QString InstallInto(const QTemporaryDir& destDir, QString& problem) {
    QProcessEnvironment install = QProcessEnvironment::systemEnvironment();
    install.insert("DESTDIR", destDir.path());
    RunTool(TEST_CMAKE_COMMAND, {"--install", TEST_BUILD_DIR, "--prefix", "/usr"}, problem,
            install);
    return destDir.filePath("usr");
}

// Which of `files` are not below `prefix`.
QStringList Missing(const QString& prefix, const QStringList& files) {
    QStringList missing;
    for (const QString& file : files)
        if (!QFileInfo::exists(prefix + '/' + file))
            missing << file;
    return missing;
}

} // namespace

class TstPackage : public QObject {
    Q_OBJECT
    QTemporaryDir FDestDir; // the one install of the build that the tests share
    QString FPrefix;
private slots:
    void initTestCase();
    void installedProgramKeepsItsFilesInTheDataFolder();
    void versions_data();
    void versions();
    void windowWithoutADisplay();
    void manualPagesHoldTheHelpTexts();
    void simulatedUnitsPageKeepsItsParagraphs();
    void debianPackage();
};

void TstPackage::initTestCase() {
    QString problem;
    FPrefix = InstallInto(FDestDir, problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QStringList missing = Missing(FPrefix, InstalledFiles);
    QVERIFY2(missing.isEmpty(), qPrintable("not installed: " + missing.join(' ')));
}

void TstPackage::installedProgramKeepsItsFilesInTheDataFolder() {
    REQUIRE_TOOL("srec_cat", "srecord");
    const QString& prefix = FPrefix;
    QString problem;
    // As the system's own folder of programs, which no ordinary user may write.
    const QString bin = prefix + "/bin";
    QVERIFY(OrdinaryUser::Share(FDestDir.path()) && OrdinaryUser::Share(bin));
    const auto writable = qScopeGuard([&] { OrdinaryUser::Share(bin, true); });

    SimProcess sim({"--baud", "57600", "--reset-seconds", "1"}, bin + "/transceiver-sim");
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    const QString lock = OrdinaryUser::FreeLineLock(sim.SlavePath());
    QVERIFY2(lock.isEmpty(), qPrintable(lock));
    QVERIFY(OrdinaryUser::Share(sim.SlavePath(), true));

    // The technician's own folder, with the installed examples, and his home with no data
    // folder yet; a session without a login's runtime folder, as a script's.
    CliRun cli;
    cli.Program = bin + "/transceiver-upload-cli";
    QTemporaryDir home;
    QVERIFY(OrdinaryUser::Share(cli.Dir.path(), true) && OrdinaryUser::Share(home.path(), true));
    for (const char* example : {"DEMO.H86", "MEROCONF.TXT"})
        QVERIFY(QFile::copy(prefix + "/share/transceiver-upload/examples/" + example,
                            cli.Path(example)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.remove("XDG_DATA_HOME");
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("UPLOAD_COM1", sim.SlavePath());
    {
        const OrdinaryUser user;
        QVERIFY2(cli.Run({"--port", "1", "--baud", "57600", "DEMO.H86"}, environment),
                 qPrintable(cli.Error));
    }
    QVERIFY2(cli.Status == 0, qPrintable(cli.Transcript()));
    QCOMPARE(cli.Out.last(), Completed);
    for (const QString& line : cli.Out)
        QVERIFY2(!line.startsWith("Error: "), qPrintable(line));
    // The example list was read, and nothing but the window's texts and the program's lines
    // was said: no remark of Qt's on the error output.
    QVERIFY2(!cli.Out.contains("Problem reading data file MEROCONF.TXT  Will use default data"),
             qPrintable(cli.Transcript()));
    QVERIFY2(cli.Err.isEmpty(), qPrintable(cli.Transcript()));

    // "comms.txt" and the backup went to the data folder, made for them, and the program said
    // so once; nothing beside the program or in the working folder.
    const QString data = home.filePath(".local/share/Transceiver Upload");
    QCOMPARE(cli.Out.filter(" are kept in " + data + '/').size(), 1);
    const QStringList kept = FilesIn(data);
    QVERIFY2(kept.contains("comms.txt"), qPrintable(kept.join(' ')));
    QCOMPARE(kept.filter(QRegularExpression("^Backup-0001-\\d{8}-\\d{6}\\.txt$")).size(), 1);
    QFile comms(data + "/comms.txt");
    QVERIFY(comms.open(QIODevice::ReadOnly));
    QCOMPARE(comms.readAll(), QByteArray("1,57600\r\n"));
    QCOMPARE(FilesIn(bin),
             QStringList({"transceiver-sim", "transceiver-station", "transceiver-upload",
                          "transceiver-upload-cli"}));
    QCOMPARE(FilesIn(cli.Dir.path()), QStringList({"DEMO.H86", "MEROCONF.TXT"}));

    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    QVERIFY2(sim.Flash() == FlashedBySrecord(cli.Path("DEMO.H86"), cli.Dir.path()),
             "the unit's flash is not the demonstration image");
}

// Each program says its name and the tool's version, also the window without a display.
void TstPackage::versions_data() {
    QTest::addColumn<QString>("program");
    for (const char* program : {"transceiver-upload", "transceiver-upload-cli", "transceiver-sim"})
        QTest::newRow(program) << program;
}

void TstPackage::versions() {
    QFETCH(QString, program);
    const QString& prefix = FPrefix;
    QString problem;
    const QByteArray shown =
        RunTool(prefix + "/bin/" + program, {"--version"}, problem, WithoutADisplay());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(shown, (program + " " TRANSCEIVER_UPLOAD_VERSION "\n").toLocal8Bit());
}

void TstPackage::windowWithoutADisplay() {
    const QString& prefix = FPrefix;
    QString problem;
    QProcess window;
    window.setProcessEnvironment(WithoutADisplay());
    window.start(prefix + "/bin/transceiver-upload", QStringList());
    QVERIFY(window.waitForFinished(60000));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 2);
    QCOMPARE(window.readAllStandardError(),
             QByteArray("transceiver-upload: no display: for a terminal upload use "
                        "transceiver-upload-cli\n"));
}

// The terminal front end's page has every form of its use in its synopsis and every option of its
// --help as an option of its own: help2man takes a further form only from a line that begins
// "  or:", and an option only from a line that begins with it.
void TstPackage::manualPagesHoldTheHelpTexts() {
    REQUIRE_TOOL("help2man", "help2man");
    const QString& prefix = FPrefix;
    QVERIFY2(Missing(prefix, ManualPages).isEmpty(),
             qPrintable(Missing(prefix, ManualPages).join(' ')));
    QString problem;

    const QString help = QString::fromLocal8Bit(
        RunTool(prefix + "/bin/transceiver-upload-cli", {"--help"}, problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString page = ManualPage(prefix, "transceiver-upload-cli", problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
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

// Each paragraph of how the unit behaves stays one paragraph of the page: help2man takes an
// indented line that begins with a dash, or holds two blanks in a row, for an option, and cuts
// the paragraph there.
void TstPackage::simulatedUnitsPageKeepsItsParagraphs() {
    REQUIRE_TOOL("help2man", "help2man");
    const QString& prefix = FPrefix;
    QVERIFY2(Missing(prefix, ManualPages).isEmpty(),
             qPrintable(Missing(prefix, ManualPages).join(' ')));
    QString problem;
    const QString help =
        QString::fromLocal8Bit(RunTool(prefix + "/bin/transceiver-sim", {"--help"}, problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString page = ManualPage(prefix, "transceiver-sim", problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const QString heading = QStringLiteral("How the unit behaves:");
    const QStringList paragraphs =
        help.mid(help.indexOf(heading) + heading.size()).trimmed().split("\n\n");
    QVERIFY(paragraphs.size() >= 10);
    const qsizetype section = page.indexOf(".SS \"" + heading + "\"\n");
    QVERIFY2(section >= 0, qPrintable(page));
    const QString behaviour = page.mid(section);
    QCOMPARE(behaviour.count("\n.IP\n"), paragraphs.size());
    for (const char* cut : {"\n.TP\n", "\n.HP\n", "\n.PP\n"})
        QVERIFY2(!behaviour.contains(cut), qPrintable(behaviour));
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

    // Debian's checks of a package: no error and no warning.
    REQUIRE_TOOL("lintian", "lintian");
    const QString found = QString::fromUtf8(RunTool(
        "lintian", {"--fail-on", "error,warning", "--tag-display-limit", "0", deb}, problem));
    QVERIFY2(problem.isEmpty(), qPrintable(problem + found));
}

QTEST_GUILESS_MAIN(TstPackage)
#include "tst_package.moc"
