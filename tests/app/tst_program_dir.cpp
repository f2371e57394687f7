// Where the program keeps "comms.txt", "Capture.txt" and the backups: its own folder when that
// can be written and it is not installed, else the user's data folder, checked as an ordinary
// user (a test run as root may write anywhere); and where it finds the help file, beside it or
// where it was installed.
#include "app/program_dir.h"
#include "support/ordinary_user.h"
#include "support/own_data_folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstProgramDir : public QObject {
    Q_OBJECT
private slots:
    void programFolder_data();
    void programFolder();
    void installedFile_data();
    void installedFile();
};

void TstProgramDir::programFolder_data() {
    QTest::addColumn<bool>("installed"); // share/transceiver-upload beside the program's folder
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<bool>("dataWritable");
    QTest::addColumn<QString>("chosen"); // "program" or "data"
    QTest::newRow("a copy in a folder of its own") << false << true << true << "program";
    QTest::newRow("installed") << true << false << true << "data";
    // Root may write the system's folder of programs; the package owns it all the same.
    QTest::newRow("installed, its folder writable") << true << true << true << "data";
    QTest::newRow("not installed, its folder not writable") << false << false << true << "data";
    // The writes then fail in the program's folder and are reported as any file failure is.
    QTest::newRow("nowhere to write") << true << false << false << "program";
}

void TstProgramDir::programFolder() {
    QFETCH(bool, installed);
    QFETCH(bool, programWritable);
    QFETCH(bool, dataWritable);
    QFETCH(QString, chosen);
    QTemporaryDir prefix;
    const QString program = prefix.filePath("bin");
    QVERIFY(QDir(prefix.path()).mkpath("bin"));
    if (installed)
        QVERIFY(QDir(prefix.path()).mkpath("share/transceiver-upload"));
    QTemporaryDir home;
    QVERIFY(OrdinaryUser::Share(prefix.path()));
    QVERIFY(OrdinaryUser::Share(program, programWritable));
    QVERIFY(OrdinaryUser::Share(home.path(), dataWritable));
    const auto restore = qScopeGuard([&] {
        OrdinaryUser::Share(program, true);
        OrdinaryUser::Share(home.path(), true);
    });
    // Missing until the program needs it, as on a first run.
    const QString data = home.filePath(".local/share/Transceiver Upload");
    QString dir;
    {
        const OrdinaryUser user;
        dir = ChooseProgramDir(program, data);
    }
    QCOMPARE(dir, (chosen == "program" ? program : data) + '/');
    QCOMPARE(QFileInfo(data).isDir(), chosen == "data");
    // The check that the folder can be written leaves nothing behind.
    QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TstProgramDir::installedFile_data() {
    QTest::addColumn<QStringList>("files"); // below the prefix; system/ stands for /usr/share
    QTest::addColumn<QString>("found");
    QTest::newRow("beside the program") << QStringList{"bin/upload16.hlp"} << "bin/upload16.hlp";
    QTest::newRow("installed data folder") << QStringList{"share/transceiver-upload/upload16.hlp"}
                                           << "share/transceiver-upload/upload16.hlp";
    QTest::newRow("beside the program first")
        << QStringList{"bin/upload16.hlp", "share/transceiver-upload/upload16.hlp",
                       "system/transceiver-upload/upload16.hlp"}
        << "bin/upload16.hlp";
    // A copy of the program where it was not installed, beside an installed package.
    QTest::newRow("the system's data folder")
        << QStringList{"system/transceiver-upload/upload16.hlp"}
        << "system/transceiver-upload/upload16.hlp";
    // Where it is nowhere, the place it belongs, for the help window's message.
    QTest::newRow("missing") << QStringList() << "bin/upload16.hlp";
}

void TstProgramDir::installedFile() {
    QFETCH(QStringList, files);
    QFETCH(QString, found);
    QTemporaryDir prefix;
    // The system's data folders are the test's own: an installed package's help file is no
    // help file of this test.
    const OwnDataFolders folders(prefix.filePath("system"), prefix.filePath("home"));
    QVERIFY(QDir(prefix.path()).mkpath("bin"));
    for (const QString& file : files) {
        QVERIFY(QDir(prefix.path()).mkpath(QFileInfo(file).path()));
        QFile made(prefix.filePath(file));
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    QCOMPARE(InstalledFile("upload16.hlp", prefix.filePath("bin")), prefix.filePath(found));
}

QTEST_GUILESS_MAIN(TstProgramDir)
#include "tst_program_dir.moc"
