// How the engine says a stretch ended: one table over its endings, each run against the
// in-process unit model as far as its stretch reaches, with the window's own text beside the
// recorded outcome so that the two can never tell different stories.
#include "app/engine_outcome.h"
#include "support/engine_fixture.h"
#include "support/hex_image.h"
#include "ui_form1.h"

#include <QFile>
#include <QtTest>

namespace {
// How far a row takes the wizard.
enum class Run { Open, UseAddress, Search, ChooseImage, Upload };

// The first four members set up the run and the others give the expected result: endings() takes
// the wizard as far as Until, then compares the four parts of the engine's Outcome and the text of
// one label. The rows are positional aggregates, so a member that is moved or inserted shifts the
// values of the rows below.
struct Row {
    Run Until;
    sim::UnitOptions Unit;
    int PortIndex;    // 0..6, 1200..57600
    QByteArray Image; // empty: a good image; "missing": none
    EngineEnding Ending;
    EngineStretch Stretch;
    QString Description;
    QStringList NotRestored;
    const char* Label; // the label that shows the ending, with its text
    QString Shown;
};

// Starts from the fixture's fast unit and lets a row alter what it needs. Calling an empty
// std::function throws, so the default argument is tested first.
sim::UnitOptions Unit(const std::function<void(sim::UnitOptions&)>& change = {}) {
    sim::UnitOptions unit = EngineFixture::FastUnit();
    if (change)
        change(unit);
    return unit;
}
} // namespace

// addColumn<Row> and QFETCH need Row as a known metatype. The macro belongs at global scope, so it
// stands after the end of the unnamed namespace.
Q_DECLARE_METATYPE(Row)

class TstEngineOutcome : public QObject {
    Q_OBJECT
private slots:
    void endings_data();
    void endings();
    void startingAStretchClearsTheOutcome();
};

void TstEngineOutcome::endings_data() {
    QTest::addColumn<Row>("row");
    const QString complete = QStringLiteral("Program complete, click on <Close> button");
    const QString atAddress =
        QStringLiteral("Timed out on address 0001 at 9600 baud. Select again.");
    QTest::newRow("address panel") << Row{Run::Open,
                                          Unit(),
                                          3,
                                          {},
                                          EngineEnding::AddressPanelShown,
                                          EngineStretch::AddressPanel,
                                          {},
                                          {},
                                          "Label12",
                                          "Port is open on com1, at 9600 baud"};
    QTest::newRow("unit found") << Row{Run::UseAddress,
                                       Unit(),
                                       3,
                                       {},
                                       EngineEnding::UnitFound,
                                       EngineStretch::LinkReport,
                                       {},
                                       {},
                                       "Label8",
                                       "KOVI/MERO on address: 0001, software version 2.05"};
    // The label is "Timed out " followed by the recorded Description, so the prefix is carried by
    // the ending and not stored. The factory mode row is built the same way, while the rows for
    // failed searches and refused images record the whole label.
    QTest::newRow("link check timed out") << Row{Run::UseAddress,
                                                 Unit([](sim::UnitOptions& u) { u.silent = true; }),
                                                 3,
                                                 {},
                                                 EngineEnding::TimedOut,
                                                 EngineStretch::LinkCheck,
                                                 "on address 0001 at 9600 baud. Select again.",
                                                 {},
                                                 "Label14",
                                                 atAddress};
    QTest::newRow("no unit at any rate")
        << Row{Run::Search,
               Unit([](sim::UnitOptions& u) { u.silent = true; }),
               3,
               {},
               EngineEnding::LinkCheckFailed,
               EngineStretch::Search,
               "No response at any of baud rates. Check system setup.",
               {},
               "Label14",
               "No response at any of baud rates. Check system setup."};
    // Port index 4 is 19200, the very rate this unit refuses. The ending is the same as for the
    // silent unit above, and the stretch tells them apart: RateChange here, Search there.
    QTest::newRow("upload rate refused")
        << Row{Run::Search,
               Unit([](sim::UnitOptions& u) { u.refusedRates = {19200}; }),
               4,
               {},
               EngineEnding::LinkCheckFailed,
               EngineStretch::RateChange,
               "The MERO/KOVI is unable to operate at 19200 baud. Click on <Close>",
               {},
               "Label14",
               "The MERO/KOVI is unable to operate at 19200 baud. Click on <Close>"};
    QTest::newRow("image good") << Row{
        Run::ChooseImage,         Unit(), 3,  {},        EngineEnding::ImageGood,
        EngineStretch::FileCheck, {},     {}, "Label15", "File open, format good: IMAGE"};
    QTest::newRow("image refused") << Row{Run::ChooseImage,
                                          Unit(),
                                          3,
                                          "not a record\r\n",
                                          EngineEnding::ImageRefused,
                                          EngineStretch::FileCheck,
                                          "Bad Data File format. Cannot use. Choose again.",
                                          {},
                                          "Label7",
                                          "Bad Data File format. Cannot use. Choose again."};
    // "missing" is a marker, not file content: endings() compares it before it writes anything.
    QTest::newRow("image missing") << Row{Run::ChooseImage,
                                          Unit(),
                                          3,
                                          "missing",
                                          EngineEnding::ImageRefused,
                                          EngineStretch::FileCheck,
                                          "Error in finding file: IMAGE",
                                          {},
                                          "Label12",
                                          "Error in finding file: IMAGE"};
    QTest::newRow("complete") << Row{
        Run::Upload, Unit(),  3, {}, EngineEnding::Complete, EngineStretch::LeavingFactory, {}, {},
        "Label10",   complete};
    // An ignored "UFQ" does not stop the upload: it runs to its end, and the mnemonic is recorded
    // in NotRestored while Description stays empty. The same option on "FAC" in the last row ends
    // the run in a timeout at the factory entry.
    QTest::newRow("complete, not restored")
        << Row{Run::Upload,
               Unit([](sim::UnitOptions& u) { u.ignored["UFQ"] = {}; }),
               3,
               {},
               EngineEnding::CompleteNotRestored,
               EngineStretch::LeavingFactory,
               {},
               {"UFQ"},
               "Label10",
               "Program complete, but not restored: UFQ. Check the unit, then click on <Close> "
               "button"};
    QTest::newRow("factory mode not entered")
        << Row{Run::Upload,
               Unit([](sim::UnitOptions& u) { u.ignored["FAC"] = {}; }),
               3,
               {},
               EngineEnding::TimedOut,
               EngineStretch::FactoryEntry,
               "waiting for response to enter factory mode.",
               {},
               "Label2",
               "Timed out waiting for response to enter factory mode."};
}

void TstEngineOutcome::endings() {
    QFETCH(Row, row);
    EngineFixture f;
    QVERIFY2(f.StartWithUnit(row.Unit, row.PortIndex), qPrintable(f.Problem));
    const StepEngine& engine = f.Engine();
    // A row with Run::Open does nothing here, as the address panel is already the outcome of the
    // start. Rows that go on to an image or an upload use the address first, like the link check
    // rows.
    if (row.Until == Run::Search) {
        f.Search();
    } else if (row.Until != Run::Open) {
        f.UseAddressAbove();
    }
    const QString image = f.Dir() + "/IMAGE";
    if (row.Until == Run::ChooseImage || row.Until == Run::Upload) {
        // The image comes after a found unit. Without this check a failed link check would show up
        // further down as a wrong image ending.
        QCOMPARE(engine.Outcome.Ending, EngineEnding::UnitFound);
        if (row.Image.isEmpty()) {
            QVERIFY(HexImage::WriteFile(image, HexImage::SeededLayout({12})));
        } else if (row.Image != "missing") {
            // Writes the row's bytes as they are, without HexImage, because this file must not be
            // a proper image. A short write fails the row.
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(row.Image) == row.Image.size());
        }
        if (row.Image == "missing") {
            // Gone after the chooser took it: the check's first step looks for it.
            f.P().Form2.ChosenFileName = QStringLiteral("IMAGE");
            // No file was written for this row, so the check finds none; setting the step by hand
            // goes round ChooseImage.
            f.Engine().StepNo = 41;
            QVERIFY(f.TickUntilIdle(5));
        } else {
            // The result is not tested, since a refused image is what one row expects; the
            // comparisons at the end decide.
            f.ChooseImage("IMAGE");
        }
    }
    if (row.Until == Run::Upload) {
        QCOMPARE(engine.Outcome.Ending, EngineEnding::ImageGood);
        // Here too the result is left aside, because one upload row is meant to end in a timeout.
        f.StartUpload();
    }
    // The engine has to be at rest before the outcome is read, as a stretch still running has no
    // ending.
    QCOMPARE(int(engine.StepNo), 0);
    QCOMPARE(engine.Outcome.Ending, row.Ending);
    QCOMPARE(engine.Outcome.Stretch, row.Stretch);
    QCOMPARE(engine.Outcome.Description, row.Description);
    QCOMPARE(engine.Outcome.NotRestored, row.NotRestored);
    QCOMPARE(f.Text(row.Label), row.Shown);
    QVERIFY(!engine.RepeatsWithoutLimit());
}

// Follows Outcome over one stretch: AddressPanelShown after the start, None one tick after the
// click, then UnitFound once the engine is idle. If the old ending were kept while the link check
// runs, a reader could take it for the result of the new stretch.
void TstEngineOutcome::startingAStretchClearsTheOutcome() {
    EngineFixture f;
    QVERIFY2(f.StartWithUnit(EngineFixture::FastUnit(), 3), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    QCOMPARE(engine.Outcome.Ending, EngineEnding::AddressPanelShown);
    f.Form1().BtnDefAddrClick();
    f.Tick();
    // While the link check runs there is no ending to read.
    QCOMPARE(engine.Outcome.Ending, EngineEnding::None);
    // Stretch() already names the running stretch while Outcome is still empty, so the two must
    // not be read as one.
    QCOMPARE(engine.Stretch(), EngineStretch::LinkCheck);
    QVERIFY(f.TickUntilIdle(100));
    QCOMPARE(engine.Outcome.Ending, EngineEnding::UnitFound);
}

QTEST_MAIN(TstEngineOutcome)
#include "tst_engine_outcome.moc"
