// The upload history as the window leaves it, through the real window against transceiver-sim:
// a whole upload kept as its row and shown by the History window; and a program folder that
// cannot be written, where the history is said to be lost once and the upload still completes.
#include "app/history/history_window.h"
#include "app/history/upload_history.h"
#include "e2e/upload_run.h"
#include "support/backup_choice.h"
#include "support/ordinary_user.h"
#include "ui_form1.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QtTest>

using C = HistoryColumn;

namespace {
// Both tests prepare their upload at 57600 as well, so a change of rate here has to be made there
// too.
const QStringList Unit{"--baud", "57600", "--reset-seconds", "0.2"};

// Counts boxes, not occurrences: a box that holds the text twice adds one. The match is
// case-sensitive.
int ReportsNaming(const QStringList& boxes, const QString& text) {
    return int(std::count_if(boxes.begin(), boxes.end(),
                             [&text](const QString& box) { return box.contains(text); }));
}
} // namespace

class TstHistoryWindowE2e : public QObject {
    Q_OBJECT

private slots:
    // Qt would otherwise quit the application once a test closes its last window, and the next
    // test still needs the event loop.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void windowKeepsItsRun();
    void folderThatCannotBeWritten();
};

void TstHistoryWindowE2e::windowKeepsItsRun() {
    E2eBench bench(Unit);
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    WindowDriver& w = *bench.Window;
    bench.P->History.Enable();
    const HexImage::Layout image = HexImage::SeededLayout({24}, 4);
    E2E_STEP(bench, UploadRun::ReadyToUpload(bench, image, 57600));
    E2E_STEP(bench, w.StartUpload());
    E2E_STEP(bench, w.WaitForEnd(UploadRun::LimitMs));
    QVERIFY(w.Completed());

    // Read through a second object opened on the file itself, so the row checked is the one that
    // was stored.
    const UploadHistory history(bench.Path(HistoryFileName), true);
    const QList<RunRecord> rows = history.Select({});
    QCOMPARE(rows.size(), 1);
    const RunRecord& row = rows.first();
    QCOMPARE(row[C::Kind].toString(), QStringLiteral("upload"));
    QCOMPARE(row[C::Ending].toString(), QStringLiteral("Complete"));
    QCOMPARE(row[C::UnitSerial].toString(), QStringLiteral("SN123457"));
    // An end time shows that the row was finished after the upload, not just begun.
    QVERIFY(!row[C::Ended].isNull());
    QVERIFY(row[C::ExitStatus].isNull()); // the window has none
    // An empty path or a folder fails here too, so the row has to name a backup that exists.
    QVERIFY(QFileInfo(row[C::BackupFile].toString()).isFile());

    E2E_STEP(bench, w.ClickMain("BtnHistory"));
    THistoryWindow* shown = bench.P->Form1.History();
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->findChild<QLabel*>("RowCount")->text(), QStringLiteral("1 run"));
    QVERIFY(w.ClickMain("BtnClose"));
    // The pointer is used after the close, so closing must hide the History window and not delete
    // it.
    QVERIFY(!shown->isVisible());
}

void TstHistoryWindowE2e::folderThatCannotBeWritten() {
    E2eBench bench(Unit);
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    WindowDriver& w = *bench.Window;
    bench.P->History.Enable();
    QTemporaryDir folder;
    QVERIFY(OrdinaryUser::Share(folder.path()));
    // Declared after the folder and so run before its destructor, which needs write access to
    // remove it; an early return from a failed check is covered as well.
    const auto writable = qScopeGuard([&] { OrdinaryUser::Share(folder.path(), true); });
    w.P.SerialComms.ProgramDir = folder.path() + '/';
    QVERIFY(OrdinaryUser::FreeLineLock(bench.Sim.SlavePath()).isEmpty());
    QVERIFY(OrdinaryUser::Share(bench.Sim.SlavePath(), true));
    QVERIFY(OrdinaryUser::Share(bench.Work.path(), true));
    const HexImage::Layout image = HexImage::SeededLayout({24}, 6);
    {
        // Lives to the end of this block, so only the upload runs under it; the checks below and
        // the cleanup come after.
        const OrdinaryUser user;
        E2E_STEP(bench, UploadRun::ReadyToUpload(bench, image, 57600));
        // The backup cannot be saved there either: the technician goes on without it.
        QString question;
        // Set up before the upload starts, because the question comes up while it runs. The text
        // stored in question is what the wait below looks for.
        AnswerBackupChoice(
            &w.P.Form1,
            [](QMessageBox* box) { return box->findChild<QAbstractButton*>("BtnWithoutBackup"); },
            &question);
        E2E_STEP(bench, w.StartUpload());
        E2E_STEP(bench, w.WaitFor([&question] { return !question.isEmpty(); }, UploadRun::LimitMs,
                                  "the question after the backup"));
        E2E_STEP(bench, w.WaitForEnd(UploadRun::LimitMs));
        QVERIFY2(w.Completed(), qPrintable(w.Text("Label2") + " / " + w.Text("Label10")));
    }
    QCOMPARE(ReportsNaming(w.Boxes, HistoryFileName), 1);
    // With the count above, this catches a report repeated in either wording: two boxes would give
    // 2.
    QCOMPARE(ReportsNaming(w.Boxes, QStringLiteral("upload history")), 1);
    QVERIFY(!QFile::exists(folder.filePath(HistoryFileName)));
}

QTEST_MAIN(TstHistoryWindowE2e)
#include "tst_history_window_e2e.moc"
