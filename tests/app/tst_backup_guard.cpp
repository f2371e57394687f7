// No flash without a saved backup, through the step engine against the simulated unit: where
// the settings cannot be saved, nothing of the image goes to the unit, which leaves factory
// mode and keeps its firmware; the window says why in red and offers Retry, "Upload without a
// backup file" and Cancel.
#include "app/label_colour.h"
#include "link/file_size_limit.h"
#include "support/backup_choice.h"
#include "support/engine_fixture.h"
#include "support/hex_image.h"
#include "support/ordinary_user.h"
#include "ui_form1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>
#include <memory>
#include <optional>

namespace {
using Values = QList<QByteArray>;

const QString Complete = QStringLiteral("Program complete, click on <Close> button");

// The unit checked at 9600, a one-segment image chosen: ready for START UPLOAD.
bool Ready(EngineFixture& f) {
    if (!f.StartWithUnit(EngineFixture::FastUnit(), 3))
        return false;
    const QString image = f.Dir() + "/image.h86";
    return HexImage::WriteFile(image, HexImage::SeededLayout({12})) && f.ReadyForUpload(image);
}

QStringList Backups(const QString& folder) {
    return QDir(folder).entryList({"Backup-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// Everything in a folder, hidden files (a save file's temporary) included.
QStringList Everything(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Where the program folder cannot take the backup, and how.
enum class Fault { FullDisk, ReadOnlyFolder, ThroughAPlainFile };

// What makes the fault, while it lives.
struct FaultScope {
    std::unique_ptr<FileSizeLimit> Limit;
    std::unique_ptr<OrdinaryUser> User;
};

// Runs ticks until the engine stops, with `fault` in force meanwhile.
bool StopsUnder(EngineFixture& f, Fault fault, const QString& folder) {
    FaultScope scope;
    if (fault == Fault::ReadOnlyFolder) {
        if (!OrdinaryUser::Share(folder))
            return false;
        scope.User = std::make_unique<OrdinaryUser>();
    }
    if (fault == Fault::FullDisk)
        scope.Limit = std::make_unique<FileSizeLimit>(40); // less than the smallest backup
    f.Form1().BtnStartRunClick();
    return f.TickUntilIdle(20000);
}

} // namespace

class TstBackupGuard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void nothingSentWithoutABackup_data();
    void nothingSentWithoutABackup();
    void choices_data();
    void choices();
    void goesOnWhenNotRequired();
};

void TstBackupGuard::nothingSentWithoutABackup_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason"); // the system's words, as Qt gives them
    QTest::newRow("full disk") << Fault::FullDisk << "File too large";
    QTest::newRow("read-only program folder") << Fault::ReadOnlyFolder << "Permission denied";
    QTest::newRow("program folder through a plain file") << Fault::ThroughAPlainFile << "";
}

void TstBackupGuard::nothingSentWithoutABackup() {
    QFETCH(Fault, fault);
    QFETCH(QString, reason);
    EngineFixture f;
    QVERIFY2(Ready(f), qPrintable(f.Problem));
    f.Form1().OfferBackupChoice = false;
    QString folder = f.ProgramDir();
    if (fault == Fault::ThroughAPlainFile) {
        QFile blocker(folder + "/not-a-folder");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        folder = blocker.fileName();
        f.Comms().ProgramDir = folder + "/";
    }
    const auto writable = qScopeGuard([&] { OrdinaryUser::Share(f.ProgramDir(), true); });
    const sim::UnitSnapshot before = f.Unit();
    QVERIFY(StopsUnder(f, fault, folder));

    const EngineOutcome& outcome = f.Engine().Outcome;
    QCOMPARE(outcome.Ending, EngineEnding::BackupNotSaved);
    QVERIFY2(outcome.Description.contains(QDir::toNativeSeparators(folder) + "/Backup-0001-"),
             qPrintable(outcome.Description));
    QVERIFY2(outcome.Description.contains(reason), qPrintable(outcome.Description));
    // The unit heard no download command and no block, and was let out of factory mode last.
    const Values commands = f.UnitCommands();
    for (const QByteArray& command : commands)
        QVERIFY2(!command.contains("CCC="), command.constData());
    QCOMPARE(commands.last(), QByteArray("<0001/FAC=D "));
    const sim::UnitSnapshot after = f.Unit();
    QCOMPARE(after.blocksReceived, 0);
    QVERIFY(!after.factoryMode);
    QCOMPARE(after.version, before.version);
    QVERIFY(after.flash == before.flash);
    QVERIFY(after.config == before.config);
    QVERIFY(after.factory == before.factory);
    // Said in red, with the reason and the path; no half-written file left behind.
    QCOMPARE(FontColour(f.Ui().Label2), ColourRed);
    QCOMPARE(FontColour(f.Ui().BackupLine), ColourRed);
    QVERIFY2(f.Text("BackupLine").contains(reason) &&
                 f.Text("BackupLine").contains(QDir::toNativeSeparators(folder)),
             qPrintable(f.Text("BackupLine")));
    QVERIFY(f.Text("Label10").isEmpty());
    if (fault != Fault::ThroughAPlainFile)
        QCOMPARE(Everything(folder), QStringList{});
    QVERIFY(f.Reported.isEmpty());
}

void TstBackupGuard::choices_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<bool>("backupWritten");
    QTest::newRow("Retry, once the folder can be written") << "retry" << true << true;
    QTest::newRow("Upload without a backup file") << "without" << true << false;
    QTest::newRow("Cancel") << "cancel" << false << false;
}

void TstBackupGuard::choices() {
    QFETCH(QString, choice);
    QFETCH(bool, uploaded);
    QFETCH(bool, backupWritten);
    EngineFixture f;
    QVERIFY2(Ready(f), qPrintable(f.Problem));
    const sim::UnitSnapshot before = f.Unit();
    // A disk that is full until the technician answers, as one who frees some space meanwhile.
    std::optional<FileSizeLimit> fullDisk;
    QString shown;
    AnswerBackupChoice(
        &f.Form1(),
        [&](QMessageBox* box) -> QAbstractButton* {
            fullDisk.reset();
            if (choice == "retry")
                return box->button(QMessageBox::Retry);
            if (choice == "without")
                return box->findChild<QPushButton*>("BtnWithoutBackup");
            return box->button(QMessageBox::Cancel);
        },
        &shown);
    fullDisk.emplace(40);
    f.Form1().BtnStartRunClick();
    QVERIFY(QTest::qWaitFor(
        [&] {
            f.Tick();
            return !shown.isEmpty();
        },
        60000));
    QVERIFY2(shown.contains("File too large") && shown.contains(f.ProgramDir()), qPrintable(shown));
    QVERIFY(!fullDisk);
    QVERIFY(f.TickUntilIdle(20000));

    const sim::UnitSnapshot after = f.Unit();
    QCOMPARE(Backups(f.ProgramDir()).size(), backupWritten ? 1 : 0);
    QVERIFY(!after.factoryMode);
    QVERIFY(after.config == before.config);
    QVERIFY(after.factory == before.factory);
    if (!uploaded) {
        QCOMPARE(f.Engine().Outcome.Ending, EngineEnding::BackupNotSaved);
        QCOMPARE(after.blocksReceived, 0);
        QCOMPARE(after.version, before.version);
        return;
    }
    QCOMPARE(f.Engine().Outcome.Ending, EngineEnding::Complete);
    QCOMPARE(f.Text("Label10"), Complete);
    QVERIFY(after.blocksReceived > 0);
    QVERIFY(after.version != before.version);
    // Factory mode entered again before the download, left once at the end.
    const Values commands = f.UnitCommands();
    const qsizetype download = commands.indexOf("<0001/CCC=ENTER FLASH DOWNLOAD PROCEDURE");
    QVERIFY(download > 0);
    QCOMPARE(commands.at(download - 1), QByteArray("<0001/FAC=E "));
    const QString line = f.Text("BackupLine");
    if (backupWritten)
        QCOMPARE(line,
                 "Settings saved in " + QDir::toNativeSeparators(f.ProgramDir() + "/" +
                                                                 Backups(f.ProgramDir()).first()));
    else
        QVERIFY2(line.contains("without a backup file"), qPrintable(line));
}

void TstBackupGuard::goesOnWhenNotRequired() {
    // The terminal front end's --no-backup-file: said, and the upload goes on from memory.
    EngineFixture f;
    QVERIFY2(Ready(f), qPrintable(f.Problem));
    f.Engine().BackupFileRequired = false;
    {
        // Up to the download only: the port's lock file, written when it reopens after the
        // reset, needs more room than the backup is given.
        const FileSizeLimit fullDisk(40);
        f.Form1().BtnStartRunClick();
        QVERIFY(f.TickUntilStep(65, 20000));
    }
    QVERIFY(f.TickUntilIdle(20000));
    QCOMPARE(f.Engine().Outcome.Ending, EngineEnding::Complete);
    QCOMPARE(Backups(f.ProgramDir()), QStringList{});
    QCOMPARE(FontColour(f.Ui().BackupLine), ColourRed);
    QVERIFY2(f.Text("BackupLine").contains("File too large"), qPrintable(f.Text("BackupLine")));
    QVERIFY(!f.Unit().factoryMode);
}

QTEST_MAIN(TstBackupGuard)
#include "tst_backup_guard.moc"
