// Files that fail the program, through the real window against transceiver-sim: a program folder
// that cannot be written (no "comms.txt", "Capture.txt" or backup can be saved there), a
// configuration list that cannot be read, and an image that cannot be read or is gone by the time
// it is opened. Each gives one report that names the file, and the program goes on: the upload
// runs to its report once the technician has chosen to go on without a backup file, or the
// technician can try again once the file is put right.
#include "e2e/upload_run.h"
#include "support/backup_choice.h"
#include "support/ordinary_user.h"

#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QtTest>

namespace {

const QStringList Unit{"--baud", "57600", "--reset-seconds", "1"};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The reports that name `file`.
int ReportsNaming(const QStringList& boxes, const QString& file) {
    return int(std::count_if(boxes.begin(), boxes.end(),
                             [&file](const QString& box) { return box.contains(file); }));
}

// The unit holds the image and has its settings back.
void UnitIsUpdated(E2eBench& bench, const QJsonObject& before, const HexImage::Layout& image) {
    QVERIFY2(bench.Sim.Stop(), qPrintable(bench.Sim.Diagnostics()));
    const QString lacks =
        UploadRun::WhatTheUnitLacks(bench.Sim.Flash(), image, before, bench.Sim.State());
    QVERIFY2(lacks.isEmpty(), qPrintable(lacks));
}

// Lets the program, checked as an ordinary user, use the line and read the working folder.
bool ShareBench(E2eBench& bench) {
    const QString lock = OrdinaryUser::FreeLineLock(bench.Sim.SlavePath());
    if (!lock.isEmpty())
        qWarning("the line is not free: %s", qPrintable(lock));
    return lock.isEmpty() && OrdinaryUser::Share(bench.Sim.SlavePath(), true) &&
           OrdinaryUser::Share(bench.Work.path(), true);
}

} // namespace

class TstFilesUnderFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void readOnlyProgramFolder();
    void unreadableConfigurationList();
    void imageThatCannotBeOpened_data();
    void imageThatCannotBeOpened();
};

void TstFilesUnderFaults::readOnlyProgramFolder() {
    E2eBench bench(Unit);
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    const QJsonObject before = bench.Sim.State();
    WindowDriver& w = *bench.Window;
    // The folder holds a remembered choice from an earlier run, which can be read but not
    // replaced.
    QTemporaryDir folder;
    const QByteArray remembered = "1,9600\r\n";
    QVERIFY(HexImage::WriteFile(folder.filePath("comms.txt"), remembered));
    QVERIFY(OrdinaryUser::Share(folder.path()));
    const auto writable = qScopeGuard([&] { OrdinaryUser::Share(folder.path(), true); });
    w.P.SerialComms.ProgramDir = folder.path() + '/';
    QVERIFY(ShareBench(bench));
    const HexImage::Layout image = HexImage::SeededLayout({80}, 9);
    {
        const OrdinaryUser user;
        E2E_STEP(bench, w.ClickMain("BtnCaptureFile"));
        QCOMPARE(w.Text("Label11"), QString("Capture file disabled"));
        QCOMPARE(ReportsNaming(w.Boxes, "Capture.txt"), 1);
        // The comms dialog shows the remembered choice, and closes with the new one although
        // it cannot be saved.
        E2E_STEP(bench, UploadRun::ReadyToUpload(bench, image, 57600));
        QCOMPARE(ReportsNaming(w.Boxes, "comms.txt"), 1);
        // The backup cannot be saved either: the window asks, and the technician goes on.
        QString question;
        AnswerBackupChoice(
            &w.P.Form1,
            [](QMessageBox* box) { return box->findChild<QAbstractButton*>("BtnWithoutBackup"); },
            &question);
        E2E_STEP(bench, w.StartUpload());
        E2E_STEP(bench, w.WaitFor([&question] { return !question.isEmpty(); }, UploadRun::LimitMs,
                                  "the question after the backup"));
        QVERIFY2(question.contains(folder.path()), qPrintable(question));
        E2E_STEP(bench, w.WaitForEnd(UploadRun::LimitMs));
        QVERIFY2(w.Completed(), qPrintable(w.Text("Label2") + " / " + w.Text("Label10")));
        QVERIFY(w.ClickMain("BtnClose"));
        QVERIFY(!w.P.Form1.isVisible());
    }
    // One report for each file that could not be written, and the question for the backup;
    // nothing was reported twice, and nothing was written.
    QCOMPARE(w.Boxes.size(), 2);
    QCOMPARE(ReportsNaming(w.Boxes, folder.path()), 2);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"comms.txt"});
    QCOMPARE(ReadAll(folder.filePath("comms.txt")), remembered);
    UnitIsUpdated(bench, before, image);
}

void TstFilesUnderFaults::unreadableConfigurationList() {
    E2eBench bench(Unit);
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    WindowDriver& w = *bench.Window;
    const QString list = bench.Path("MEROCONF.TXT");
    QVERIFY(HexImage::WriteFile(list, QByteArray("3\r\nUFQ\r\nDFQ\r\nUAT\r\n")));
    QVERIFY(QFile::setPermissions(list, {}));
    QVERIFY(ShareBench(bench));

    // Nothing must open: a dialog that did would be closed and counted here.
    QStringList dialogs;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&dialogs] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogs << modal->objectName();
            modal->close();
        }
    });
    watch.start(50);
    {
        const OrdinaryUser user;
        E2E_STEP(bench, w.ClickMain("BtnChRestore"));
        QTest::qWait(500);
    }
    watch.stop();
    QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs.join(", ")));
    QCOMPARE(w.Boxes.size(), 1);
    QCOMPARE(ReportsNaming(w.Boxes, "MEROCONF.TXT"), 1);
    QVERIFY(w.Main("OpeningBox")->isVisible());
    QVERIFY(!w.Main("GroupBox7")->isVisible());
    QVERIFY(!w.Main("AddrCheckBox")->isVisible());

    // Readable again: Start takes the list and goes on to the comms dialog.
    QVERIFY(QFile::setPermissions(list, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    {
        const OrdinaryUser user;
        E2E_STEP(bench, w.StartToAddressPanel(1, 57600));
        E2E_STEP(bench, w.UseAddressAbove());
    }
    const ConfigList& config = w.P.Form1.Engine.Config;
    QCOMPARE(int(config.ConfigCount), 3);
    QCOMPARE(config.ConfigQueries[1], QByteArray("UFQ?"));
    QCOMPARE(config.ConfigQueries[3], QByteArray("UAT?"));
    QCOMPARE(w.Boxes.size(), 1);
}

void TstFilesUnderFaults::imageThatCannotBeOpened_data() {
    QTest::addColumn<bool>("gone"); // removed after the check that it exists; else unreadable
    QTest::newRow("unreadable") << false;
    QTest::newRow("gone between the two checks") << true;
}

void TstFilesUnderFaults::imageThatCannotBeOpened() {
    QFETCH(bool, gone);
    E2eBench bench(Unit);
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    const QJsonObject before = bench.Sim.State();
    WindowDriver& w = *bench.Window;
    const HexImage::Layout image = HexImage::SeededLayout({64}, 4);
    const QString path = bench.Path(UploadRun::ImageName);
    QVERIFY(HexImage::WriteFile(path, image));
    QVERIFY(ShareBench(bench));
    E2E_STEP(bench, w.StartToAddressPanel(1, 57600));
    E2E_STEP(bench, w.UseAddressAbove());

    // Right after the tick of the check that the file exists, before the one that opens it.
    const StepEngine& engine = w.P.Form1.Engine;
    bool removed = false;
    QObject::connect(&w.P.Form1.Timer1, &QTimer::timeout, [&] {
        if (gone && !removed && engine.StepNo == 42)
            removed = QFile::remove(path);
    });
    if (!gone)
        QVERIFY(QFile::setPermissions(path, {}));
    {
        // Only for the file check: the port was opened as root, and the lock file of that
        // opening would not be released to another user when the recovery reopens the port.
        const OrdinaryUser user;
        E2E_STEP(bench, w.NameFile(UploadRun::ImageName));
        E2E_STEP(bench, w.WaitFor([&] { return engine.StepNo == 0 && !w.Boxes.isEmpty(); }, 10000,
                                  "the report"));
        QTest::qWait(200); // no second report follows
    }
    QCOMPARE(removed, gone);
    QCOMPARE(w.Boxes.size(), 1);
    QCOMPARE(ReportsNaming(w.Boxes, UploadRun::ImageName), 1);
    QVERIFY(!engine.ImageFileOpen);
    QVERIFY(w.Main("ChFnBox")->isVisible());
    QVERIFY(!w.Main("RunBox")->isVisible());
    QVERIFY(w.Text("Label12").startsWith("Port is open on com1"));

    // Put right, the file is chosen again and the upload runs.
    QVERIFY(gone ? HexImage::WriteFile(path, image)
                 : QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    E2E_STEP(bench, w.ChooseFile(UploadRun::ImageName));
    E2E_STEP(bench, w.StartUpload());
    E2E_STEP(bench, w.WaitForEnd(UploadRun::LimitMs));
    QVERIFY2(w.Completed(), qPrintable(w.Text("Label2") + " / " + w.Text("Label10")));
    QCOMPARE(w.Boxes.size(), 1);
    UnitIsUpdated(bench, before, image);
}

QTEST_MAIN(TstFilesUnderFaults)
#include "tst_files_under_faults.moc"
