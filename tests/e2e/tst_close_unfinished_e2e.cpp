// The window closed in the middle of an upload, then started again: Close asks first and says
// what the upload leaves, and the next upload there offers the earlier backup, so that the unit
// ends with its own settings, not the new firmware's defaults.
#include "e2e/e2e_bench.h"
#include "e2e/upload_run.h"
#include "support/hex_image.h"

#include <QtTest>

namespace {
const HexImage::Layout Image = HexImage::SeededLayout({40}, 11); // five blocks

bool WaitForProgress(E2eBench& bench, const QString& text) {
    WindowDriver& w = *bench.Window;
    return w.WaitFor([&w, text] { return w.Text("Label2") == text; }, UploadRun::LimitMs,
                     QStringLiteral("the progress line to show \"%1\"").arg(text));
}
} // namespace

class TstCloseUnfinishedE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void closedAfterTheResetThenStartedAgain();
};

void TstCloseUnfinishedE2e::closedAfterTheResetThenStartedAgain() {
    E2eBench bench({"--baud", "9600", "--reset-seconds", "1"});
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    const QJsonObject before = bench.Sim.State();
    E2E_STEP(bench, UploadRun::ReadyToUpload(bench, Image, 9600));
    E2E_STEP(bench, bench.Window->StartUpload());
    E2E_STEP(bench, WaitForProgress(bench, "Resetting controller..."));

    // No: the upload goes on, its files open.
    WindowDriver* w = bench.Window.get();
    w->Answer = false;
    E2E_STEP(bench, w->ClickMain("BtnClose"));
    QCOMPARE(w->Questions.size(), 1);
    const QString question = w->Questions.first();
    QVERIFY2(question.contains("The unit: after its reset, settings not yet restored."),
             qPrintable(question));
    QVERIFY2(question.contains(QDir::toNativeSeparators(bench.Path("Backup-0001-"))),
             qPrintable(question));
    QVERIFY(bench.P->Form1.isVisible());
    QVERIFY(bench.P->Form1.Engine.ImageFileOpen);
    // Yes, once the unit has its new firmware's defaults.
    E2E_STEP(bench, WaitForProgress(bench, "Restoring factory parameters..."));
    w->Answer = true;
    E2E_STEP(bench, w->ClickMain("BtnClose"));
    QCOMPARE(w->Questions.size(), 2);
    QVERIFY(!bench.P->Form1.isVisible());
    // The program ends with its window.
    bench.P->Form1.Timer1.stop();
    bench.Window.reset();
    bench.P.reset();

    bench.P = std::make_unique<Program>();
    bench.Window = std::make_unique<WindowDriver>(*bench.P, bench.Work.path());
    w = bench.Window.get();
    E2E_STEP(bench, UploadRun::ReadyToUpload(bench, Image, 9600));
    E2E_STEP(bench, w->StartUpload());
    QCOMPARE(w->Questions.size(), 1);
    QVERIFY2(w->Questions.first().startsWith("An earlier upload to the unit at address 0001 on "),
             qPrintable(w->Questions.first()));
    E2E_STEP(bench, w->WaitForEnd(UploadRun::LimitMs));
    QVERIFY2(w->Completed(), qPrintable(w->Text("Label2")));
    QCOMPARE(w->Text("Label10"), QString("Program complete, click on <Close> button"));

    QVERIFY2(bench.Sim.Stop(), qPrintable(bench.Sim.Diagnostics()));
    const QJsonObject after = bench.Sim.State();
    QCOMPARE(ValuesText(after, "config"), ValuesText(before, "config"));
    QCOMPARE(ValuesText(after, "factory"), ValuesText(before, "factory"));
    QVERIFY2(bench.Sim.Flash() == HexImage::Flash(Image), "the unit's flash is not the image");
    // Finished: closing asks nothing.
    E2E_STEP(bench, w->ClickMain("BtnClose"));
    QCOMPARE(w->Questions.size(), 1);
}

QTEST_MAIN(TstCloseUnfinishedE2e)
#include "tst_close_unfinished_e2e.moc"
