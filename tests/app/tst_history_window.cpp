// The History window under the offscreen platform: the runs newest first, read as they are
// scrolled to, narrowed by the filter box, exported as filtered; and its button on the run panel.
#include "app/history/history_window.h"
#include "app/program.h"
#include "support/history_rows.h"
#include "support/window_driver.h"
#include "ui_form1.h"

#include <QLabel>
#include <QLineEdit>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using C = HistoryColumn;

namespace {

// Ids count up from 1 in the order the runs are written, so this is also the id of the newest run.
// With 500 serials in rotation, every serial gets 3000 / 500 = 6 runs.
constexpr int Runs = 3000;

QString Serial(int run) {
    return SampleSerial(run % 500);
}

// The 500 has to match the modulus in Serial(): runs 42, 542 and so on up to 2542 then share one
// serial.
bool WriteRuns(const QString& path, int count) {
    return WriteSampleRuns(path, count, 500, 4, 10);
}

// A name the query does not have gives -1, and the invalid model index made from that reads as 0,
// so a renamed column fails the id comparison instead of crashing.
int ColumnOf(const QSqlQueryModel& model, const char* name) {
    return model.record().indexOf(QLatin1String(name));
}

} // namespace

// The first two tests share one file of 3000 runs, written once and then only read; the test of
// the button works in a directory of its own because it adds a run.
class TstHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void newestFirstReadAsScrolled();
    void filterNarrowsAndExportFollows_data();
    void filterNarrowsAndExportFollows();
    void openedFromTheRunPanel();
    void buttonClearOfTheRunPanel_data();
    void buttonClearOfTheRunPanel();

private:
    QTemporaryDir FDir;
    QString FPath;
};

void TstHistoryWindow::initTestCase() {
    // Closing the last visible window would otherwise ask the application to quit in the middle of
    // the tests.
    QApplication::setQuitOnLastWindowClosed(false);
    FPath = FDir.filePath(HistoryFileName);
    QVERIFY(WriteRuns(FPath, Runs));
}

void TstHistoryWindow::newestFirstReadAsScrolled() {
    THistoryWindow window;
    window.Open(FPath);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSqlQueryModel& model = window.Model();
    QCOMPARE(window.findChild<QLabel*>("RowCount")->text(), QStringLiteral("%1 runs").arg(Runs));
    // Only what the table shows has been read.
    QVERIFY(model.rowCount() > 0 && model.rowCount() < Runs);
    // The label already gives the full count while the model still has rows to fetch, so the count
    // cannot come from the rows read so far.
    QVERIFY(model.canFetchMore());
    const int id = ColumnOf(model, "id");
    QCOMPARE(model.data(model.index(0, id)).toInt(), Runs);
    QCOMPARE(model.data(model.index(1, id)).toInt(), Runs - 1);

    // Scrolled to the end, the oldest run is last.
    auto* table = window.findChild<QTableView*>("RunTable");
    // The model is const here, so it is the view that has to fetch more as it reaches its end,
    // with the events processed in between. The bound of 100 rounds turns a model that never
    // finishes into a failed row count instead of a hang.
    for (int i = 0; i < 100 && model.canFetchMore(); ++i) {
        table->scrollToBottom();
        QCoreApplication::processEvents();
    }
    QCOMPARE(model.rowCount(), Runs);
    QCOMPARE(model.data(model.index(Runs - 1, id)).toInt(), 1);
}

void TstHistoryWindow::filterNarrowsAndExportFollows_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("newest");

    // Run 42 and every 500th after it: 42 + 5 * 500 = 2542 is the newest of the six.
    QTest::newRow("a unit's serial") << Serial(42) << Runs / 500 << 2542;
    QTest::newRow("an ending") << "TimedOut" << Runs / 10 << 3000;
    // Ten serials share this beginning, with six runs each, so 60 rows; the newest is 49 + 2500 =
    // 2549.
    QTest::newRow("part of a serial") << "SN00004" << 10 * Runs / 500 << 2549;
    QTest::newRow("nothing matches") << "SN999999" << 0 << 0;
    QTest::newRow("none: everything") << "" << Runs << 3000;
}

void TstHistoryWindow::filterNarrowsAndExportFollows() {
    QFETCH(QString, filter);
    QFETCH(int, rows);
    QFETCH(int, newest);

    THistoryWindow window;
    window.Open(FPath);
    window.show();
    auto* box = window.findChild<QLineEdit*>("FilterBox");
    box->setText(filter);
    // The label is read straight after the key press, with no wait, so the filter must have been
    // applied by the time Return is handled.
    QTest::keyClick(box, Qt::Key_Return);
    const QSqlQueryModel& model = window.Model();
    QCOMPARE(window.findChild<QLabel*>("RowCount")->text(),
             rows == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(rows));
    if (rows > 0)
        QCOMPARE(model.data(model.index(0, ColumnOf(model, "id"))).toInt(), newest);
    else
        QCOMPARE(model.rowCount(), 0);

    // Every row the filter shows, not only those read so far; a header line first.
    const QString csv = FDir.filePath(QStringLiteral("export-%1.csv").arg(QTest::currentDataTag()));
    // An empty result means the export succeeded; any text fails the comparison and is printed.
    // The data tag in the file name gives each row its own file.
    QCOMPARE(window.ExportCsv(csv), QString());
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Each line ends in a line feed, so the split leaves one empty piece at the end: six rows give
    // 1 + 6 + 1 = 8 pieces, no rows give 2.
    QCOMPARE(lines.size(), rows + 2); // the header, the rows, nothing after the last CR LF
    QVERIFY(lines.first().startsWith("id,kind,started,"));
    if (rows > 0) {
        QVERIFY(lines[1].startsWith(QByteArray::number(newest) + ",upload,"));
        // The field holds a comma and quotes, so it must be enclosed in quotes with its inner
        // quotes doubled.
        QVERIFY(lines[1].contains(",\"a, \"\"quoted\"\" text\","));
    }
}

void TstHistoryWindow::openedFromTheRunPanel() {
    Program p;
    QTemporaryDir dir;
    WindowDriver w(p, dir.path());
    QVERIFY(WriteRuns(p.SerialComms.ProgramDir + HistoryFileName, 3));
    // The run panel, where the button is, lies on the file and address panels.
    for (QWidget* panel : {p.Form1.ui->AddrCheckBox, p.Form1.ui->ChFnBox, p.Form1.ui->RunBox})
        panel->show();
    QVERIFY2(w.ClickMain("BtnHistory"), qPrintable(w.Failure));
    THistoryWindow* history = p.Form1.History();
    QVERIFY(history && history->isVisible());
    QCOMPARE(history->findChild<QLabel*>("RowCount")->text(), QStringLiteral("3 runs"));
    // Opened again, it reads the runs written since.
    history->close();
    {
        // The inner scope closes this second user of the file before the window reads it again.
        UploadHistory more(p.SerialComms.ProgramDir + HistoryFileName);
        RunRecord record;
        record[C::Kind] = QStringLiteral("check");
        QVERIFY(more.Insert(record) == 4);
    }
    QVERIFY2(w.ClickMain("BtnHistory"), qPrintable(w.Failure));
    // The window is kept and shown again, not built anew, so the new count proves that opening it
    // repeats the query.
    QCOMPARE(p.Form1.History(), history);
    QCOMPARE(history->findChild<QLabel*>("RowCount")->text(), QStringLiteral("4 runs"));
}

void TstHistoryWindow::buttonClearOfTheRunPanel_data() {
    QTest::addColumn<QString>("control");
    for (const char* name :
         {"Label15", "Label4", "BackupLine", "Label2", "BtnStartRun", "Gauge1", "Label10"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TstHistoryWindow::buttonClearOfTheRunPanel() {
    QFETCH(QString, control);
    Program p;
    QWidget* panel = p.Form1.ui->RunBox;
    const QRect button = p.Form1.ui->BtnHistory->geometry();
    // Both rectangles are in the coordinates of RunBox. The same holds for the controls compared
    // below as long as they are its direct children, since geometry() is relative to the parent.
    QVERIFY(panel->rect().contains(button));
    const QWidget* other = panel->findChild<QWidget*>(control);
    QVERIFY(other);
    QVERIFY2(!button.intersects(other->geometry()), qPrintable(control));
}

QTEST_MAIN(TstHistoryWindow)
#include "tst_history_window.moc"
