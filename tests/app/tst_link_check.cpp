// The link check and the baud search: against the simulated unit for what the unit ends up as,
// and against a scripted unit where the exact traffic at each rate matters.
#include "app/label_colour.h"
#include "support/engine_fixture.h"
#include "support/fake_ports.h"
#include "support/scripted_link_unit.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

namespace {
using Traffic = QList<QPair<int, QByteArray>>; // rate, what was sent

// Leaves out the tick at which each command went, so that whole searches can be compared by rate
// and bytes; tests that care about timing read Wire() themselves.
Traffic TrafficOf(const EngineFixture& f) {
    Traffic traffic;
    for (const EngineFixture::Sent& sent : f.Wire())
        traffic.append({sent.Rate, sent.Bytes});
    return traffic;
}

// "SPA=" through "0000" and "RET?" at each rate, from 57600 down to `lowest`.
Traffic SearchPasses(int lowest, const QByteArray& address = "0001") {
    // The rates descend, so the loop can stop at the first one below `lowest`. A unit at 2400
    // gives six passes, 57600 to 2400, and so 12 commands; 1200 gives all seven passes and 14
    // commands.
    Traffic traffic;
    for (int rate : {57600, 38400, 19200, 9600, 4800, 2400, 1200}) {
        if (rate < lowest)
            break;
        traffic.append({rate, "<0000/SPA=" + address + "\r"});
        traffic.append({rate, "<" + address + "/RET?\r"});
    }
    return traffic;
}
} // namespace

// Each test starts an engine on its own fixture, begins a check or a search as the form's buttons
// do, and ticks it until it is idle. What happened is then read from the step history, the
// traffic, the labels and the port. The simulated unit shows the address and rate a unit ends up
// with; the scripted one can be made to keep silent at a chosen point.
class TstLinkCheck : public QObject {
    Q_OBJECT
private slots:
    void foundAtTheChosenRate_data();
    void foundAtTheChosenRate();
    void searchMovesTheUnitToTheUploadRate();
    void searchFindsTheUnit_data();
    void searchFindsTheUnit();
    void unitRefusesTheUploadRate();
    void noUnitAtAnyRate();
    void failuresAfterTheRateChange_data();
    void failuresAfterTheRateChange();
    void portThatDoesNotReopen();
    void noUnitOnAPortWithNothingKnownBehindIt_data();
    void noUnitOnAPortWithNothingKnownBehindIt();
    void versionField_data();
    void versionField();
    void rateTypedIntoTheBaudBox_data();
    void rateTypedIntoTheBaudBox();
};

void TstLinkCheck::foundAtTheChosenRate_data() {
    // Position in the table of rates, 0 for 1200 up to 6 for 57600. The rows take both ends and
    // the middle.
    QTest::addColumn<int>("index");
    QTest::newRow("1200") << 0;
    QTest::newRow("9600") << 3;
    QTest::newRow("57600") << 6;
}

void TstLinkCheck::foundAtTheChosenRate() {
    QFETCH(int, index);
    const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600};
    sim::UnitOptions unit = EngineFixture::FastUnit();
    // The unit already listens at the rate the port is opened with, so one "RET?" has to be enough
    // and no search step may show up in the path.
    unit.baud = rates[index];
    EngineFixture f;
    QVERIFY2(f.StartWithUnit(unit, index), qPrintable(f.Problem));
    QCOMPARE(f.Text("Label12"), QString("Port is open on com1, at %1 baud").arg(rates[index]));
    QCOMPARE(int(f.Engine().UploadBaudIndex), index);

    f.Form1().BtnDefAddrClick();
    // Read before the first tick: the click itself sets this text.
    QCOMPARE(f.Text("Label14"), QString("Checking the KOVI/MERO for successful communication..."));
    QVERIFY(f.TickUntilIdle(200));
    QCOMPARE(f.StepPath(), (QList<int16_t>{16, 17, 35}));
    QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
    QCOMPARE(FontColour(f.Ui().Label8), ColourBlack);
    QCOMPARE(f.Text("Label12"), QString("Port is open on com1, at %1 baud").arg(rates[index]));
    // Exactly one command reached the unit, so neither its address nor its rate was touched.
    QCOMPARE(f.UnitCommands(), QList<QByteArray>{"<0001/RET?"});
    QCOMPARE(int(f.Engine().StartBaudIndex), index);
    QCOMPARE(f.Engine().OldVersion, QByteArray("2.05"));
    QVERIFY(f.Ui().ChFnBox->isVisible());
    QVERIFY(f.Text("Label7").isEmpty());
    QCOMPARE(int(f.Form1().HelpContextNo), 5);
}

// The complete course of a search: passes downwards until the unit answers at 2400, the order to
// change rate, the pause, and the confirmation at the upload rate.
void TstLinkCheck::searchMovesTheUnitToTheUploadRate() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(4), qPrintable(f.Problem)); // upload at 19200
    ScriptedUnit unit;
    unit.Rate = 2400;
    // Passed by reference, so the fixture talks to this very object and not to a copy of it.
    f.Responder = std::ref(unit);
    f.Form1().BtnOverrideAddrClick();
    // One past the last index, 6: the search steps down before each pass, and so the first pass is
    // at 57600.
    QCOMPARE(int(f.Engine().SearchBaudIndex), 7);
    QVERIFY(f.TickUntilIdle(1000));

    Traffic expected = SearchPasses(2400);
    // The order to change goes out at the old rate, the only one the unit hears until then; the
    // "RET?" after it goes at the new rate and proves that both sides moved.
    expected.append({2400, "<0001/SBR=19K2\r"});
    expected.append({19200, "<0001/RET?\r"});
    QCOMPARE(TrafficOf(f), expected);
    // Each "RET?" follows its "SPA=" after the four-tick pause.
    for (qsizetype i = 0; i + 1 < 12; i += 2)
        QCOMPARE(f.Wire().at(i + 1).Tick - f.Wire().at(i).Tick, 5);
    // Without this pause the "RET?" could reach the unit while it is still changing over.
    QCOMPARE(f.TicksIn(31), 28); // the pause while the unit changes its rate
    QCOMPARE(f.History().back().Step, int16_t(35));
    QCOMPARE(int(f.Comms().Serial1.Baudrate()), 19200);
    // The rate is checked twice: as the port object reports it, and as it is really set on the
    // terminal line.
    QCOMPARE(f.Pty().LineRate(), 19200);
    // The two indexes part here: 1 is the 2400 at which the unit was found, 4 the 19200 it was
    // moved to.
    QCOMPARE(int(f.Engine().StartBaudIndex), 1);
    QCOMPARE(int(f.Engine().UploadBaudIndex), 4);
    QCOMPARE(f.Text("Label12"), QString("Port is open on com1, at 19200 baud"));
    QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
}

// The rows differ in what has to change: the rate alone, the address alone, or both. In the second
// row index 3 is 9600, the unit's own rate, so no "SBR=" is expected.
void TstLinkCheck::searchFindsTheUnit_data() {
    QTest::addColumn<QString>("unitAddress");
    QTest::addColumn<int>("unitRate");
    QTest::addColumn<QString>("address"); // typed into the address box
    QTest::addColumn<int>("uploadIndex");
    QTest::newRow("at 2400, upload at 19200") << "0001" << 2400 << "0001" << 4;
    QTest::newRow("another address, same rate") << "0042" << 9600 << "0001" << 3;
    QTest::newRow("another address and rate") << "0042" << 57600 << "0007" << 3;
}

void TstLinkCheck::searchFindsTheUnit() {
    QFETCH(QString, unitAddress);
    QFETCH(int, unitRate);
    QFETCH(QString, address);
    QFETCH(int, uploadIndex);
    sim::UnitOptions options = EngineFixture::FastUnit();
    options.address = unitAddress.toStdString();
    options.baud = unitRate;
    EngineFixture f;
    QVERIFY2(f.StartWithUnit(options, uploadIndex), qPrintable(f.Problem));
    f.EnterAddress(address);
    QVERIFY(f.Search());

    const int uploadRate = f.Comms().ui->BaudRateBox->itemText(uploadIndex).toInt();
    const sim::UnitSnapshot unit = f.Unit();
    // The typed address must be the unit's only one: the search replaces the old address and does
    // not add to it. This works for a unit at 0042 because "SPA=" is sent through "0000", not
    // through the address typed.
    QCOMPARE(unit.addresses, std::vector<std::string>{address.toStdString()});
    QCOMPARE(unit.baud, uploadRate);
    QCOMPARE(int(f.Comms().Serial1.Baudrate()), uploadRate);
    const QByteArray to = "<" + address.toLatin1() + "/";
    // The unit takes the new address first and confirms under it. With a rate to change, "SBR="
    // and a second "RET?" follow; for index 4 the code text is 19K2.
    QList<QByteArray> last{"<0000/SPA=" + address.toLatin1(), to + "RET?"};
    if (unitRate != uploadRate)
        last << to + "SBR=" + StepEngine::BaudCodeText(int16_t(uploadIndex)) << to + "RET?";
    const QList<QByteArray> commands = f.UnitCommands();
    // Only the end of the list is compared, as the number of commands before it depends on where
    // in the search the unit was found.
    QCOMPARE(commands.mid(commands.size() - last.size()), last);
    QCOMPARE(f.Text("Label8"), "KOVI/MERO on address: " + address + ", software version 2.05");
    QVERIFY(f.Ui().ChFnBox->isVisible());
}

void TstLinkCheck::unitRefusesTheUploadRate() {
    sim::UnitOptions options = EngineFixture::FastUnit();
    options.baud = 2400;
    // The unit is found at 2400 as usual but turns down the move to the upload rate, index 4.
    options.refusedRates = {19200};
    EngineFixture f;
    QVERIFY2(f.StartWithUnit(options, 4), qPrintable(f.Problem));
    QVERIFY(f.Search());
    QCOMPARE(f.History().back().Step, int16_t(30));
    QCOMPARE(f.Text("Label14"),
             QString("The MERO/KOVI is unable to operate at 19200 baud. Click on <Close>"));
    // The box goes on showing the rate that was asked for, while the port keeps the one at which
    // the unit can still be reached.
    QCOMPARE(f.Comms().ui->BaudRateBox->currentText(), QString("19200"));
    QCOMPARE(int(f.Comms().Serial1.Baudrate()), 2400); // the port stays at the unit's rate
    QCOMPARE(f.Unit().baud, 2400);
    QVERIFY(!f.Ui().ChFnBox->isVisible());
    QVERIFY(f.Ui().AddrCheckBox->isVisible());
}

// No responder is set, so every command goes unanswered and the search runs through all seven
// rates.
void TstLinkCheck::noUnitAtAnyRate() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    QVERIFY(f.Search(2000));
    QCOMPARE(TrafficOf(f), SearchPasses(1200));
    // One wait per rate, from 14 ticks at 57600 to 96 at 1200: the slower the line, the longer an
    // answer may take. Together they make 310 ticks, which is why this search is given a larger
    // limit.
    QCOMPARE(f.TicksIn(929), 14 + 20 + 28 + 38 + 50 + 64 + 96);
    QCOMPARE(f.TicksIn(26), 7);
    QCOMPARE(f.Text("Label14"), QString("No response at any of baud rates. Check system setup."));
    // The port stays at the lowest rate, and a check at the address takes it from there.
    QCOMPARE(int(f.Comms().Serial1.Baudrate()), 1200);
    QCOMPARE(f.Comms().ui->BaudRateBox->currentText(), QString("1200"));
    // Without this the steps and traffic of the search would be counted in with the single check
    // that follows.
    f.ClearHistory();
    QVERIFY(f.UseAddressAbove(200));
    QCOMPARE(int(f.Engine().StartBaudIndex), 0);
    QCOMPARE(TrafficOf(f), (Traffic{{1200, "<0001/RET?\r"}}));
    // The check waits as long as the search did at this rate: the wait follows the port's present
    // rate, 1200, and not the 9600 it started with.
    QCOMPARE(f.TicksIn(17), 96);
    QCOMPARE(f.Text("Label14"), QString("Timed out on address 0001 at 1200 baud. Select again."));
}

void TstLinkCheck::failuresAfterTheRateChange_data() {
    QTest::addColumn<bool>("answersSbr");
    QTest::addColumn<int>("lastStep");
    QTest::addColumn<QString>("message");
    // The last step tells the two failures apart: 98 when the order itself gets no reply, 34 when
    // the unit accepts it but is silent at the new rate.
    QTest::newRow("no reply to SBR=") << false << 98 << "Timed out after changing baud rate";
    QTest::newRow("no reply at the new rate")
        << true << 34 << "Timed out waiting for RET after changing baud rate";
}

void TstLinkCheck::failuresAfterTheRateChange() {
    QFETCH(bool, answersSbr);
    QFETCH(int, lastStep);
    QFETCH(QString, message);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    ScriptedUnit unit;
    // Found in the first pass, and away from the upload rate of 9600 (index 3), so that a change
    // of rate is needed at all.
    unit.Rate = 57600;
    unit.AnswersSbr = answersSbr;
    unit.AnswersAfterMove = false;
    f.Responder = std::ref(unit);
    QVERIFY(f.Search(500));
    QCOMPARE(int(f.History().back().Step), lastStep);
    QCOMPARE(f.Text("Label14"), message);
    QVERIFY(!f.Ui().ChFnBox->isVisible());
}

void TstLinkCheck::portThatDoesNotReopen() {
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    // Set after the fixture has opened its port, so the first opening succeeds and the reopening
    // during the search is the one that meets a missing device.
    qputenv("UPLOAD_COM1", QDir(f.Dir()).filePath(QStringLiteral("ttyMissing")).toLocal8Bit());
    QVERIFY(f.Search(100));
    // The engine gives the port 20 ticks to open before it reports the failure.
    QCOMPARE(f.TicksIn(21), 20);
    QCOMPARE(f.Text("Label14"), QString("Port failed to open. Select again."));
    QVERIFY(!f.Comms().Serial1.PortOpen());
}

void TstLinkCheck::noUnitOnAPortWithNothingKnownBehindIt_data() {
    QTest::addColumn<bool>("search");
    QTest::addColumn<bool>("nothingKnown"); // else the line is known: a pseudo-terminal
    QTest::addColumn<bool>("adapter");
    QTest::addColumn<QString>("report");
    const QString timedOut =
        QStringLiteral("Timed out on address 0001 at 9600 baud. Select again.");
    const QString noResponse =
        QStringLiteral("No response at any of baud rates. Check system setup.");
    const QString adapters = QStringLiteral(" Serial adapters found: /dev/ttyUSB0 (FT232R USB "
                                            "UART). To use it as port 1, set "
                                            "UPLOAD_COM1=/dev/ttyUSB0.");
    // An adapter is present in this row, yet the report has no hint: the hint belongs to a port
    // with nothing known behind it.
    QTest::newRow("known line") << false << false << true << timedOut;
    QTest::newRow("nothing known, no adapter")
        << false << true << false << timedOut + " No serial adapter found.";
    QTest::newRow("nothing known, an adapter") << false << true << true << timedOut + adapters;
    QTest::newRow("search, known line") << true << false << true << noResponse;
    QTest::newRow("search, nothing known, an adapter")
        << true << true << true << noResponse + adapters;
}

void TstLinkCheck::noUnitOnAPortWithNothingKnownBehindIt() {
    QFETCH(bool, search);
    QFETCH(bool, nothingKnown);
    QFETCH(bool, adapter);
    QFETCH(QString, report);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    // The line is one the system lists without knowing anything of it, as a PC's own serial
    // port with nothing behind it.
    QList<SerialDeviceRecord> devices;
    if (nothingKnown)
        devices << FakePorts::Bare(f.Pty().SlavePath());
    if (adapter)
        devices << FakePorts::Ftdi();
    // Replaces the list of devices after the port is open, in time for the report made when the
    // check fails.
    f.Comms().Ports = FakePorts::Listing(devices);
    QVERIFY(search ? f.Search(2000) : f.UseAddressAbove(200));
    QCOMPARE(f.Text("Label14"), report);
    // Shown whole: the line grows into the free space above it while it holds more lines than
    // laid out, and is back in its place when the next check begins.
    QLabel* line = f.Ui().Label14;
    const QRect laidOut(37, 304, 478, 44);
    // The height the report needs when wrapped to the label's width in its own font. The 1000 is
    // merely ample room, so that the rectangle does not limit the result.
    const QRect needed = line->fontMetrics().boundingRect(
        QRect(0, 0, line->width(), 1000), int(line->alignment()) | Qt::TextWordWrap, report);
    QVERIFY2(needed.height() <= line->height(), qPrintable(QString::number(needed.height())));
    QVERIFY(line->geometry().bottom() < line->parentWidget()->height());
    QVERIFY(!line->geometry().intersects(f.Ui().GroupBox1->geometry()));
    // Starting the next check must put the label back at once, before any tick.
    f.Form1().BtnDefAddrClick();
    QCOMPARE(line->geometry(), laidOut);
}

void TstLinkCheck::versionField_data() {
    QTest::addColumn<QByteArray>("version"); // after the 16 characters of identity
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("four characters") << QByteArray("2.05") << QByteArray("2.05");
    // The field is cut to four characters; a shorter one is taken as it is.
    QTest::newRow("longer field") << QByteArray("2.0517") << QByteArray("2.05");
    QTest::newRow("three characters") << QByteArray("2.1") << QByteArray("2.1");
    // A reply that ends after the identity still counts as the unit being found, and the label
    // then ends with an empty version.
    QTest::newRow("none") << QByteArray() << QByteArray();
}

void TstLinkCheck::versionField() {
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, shown);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    ScriptedUnit unit;
    unit.Version = version;
    f.Responder = std::ref(unit);
    QVERIFY(f.UseAddressAbove());
    QCOMPARE(f.Engine().OldVersion, shown);
    QCOMPARE(f.Text("Label8"),
             "KOVI/MERO on address: 0001, software version " + QString::fromLatin1(shown));
}

void TstLinkCheck::rateTypedIntoTheBaudBox_data() {
    QTest::addColumn<QString>("typed"); // over the selected 9600
    QTest::addColumn<int>("uploadIndex");
    QTest::addColumn<QString>("message"); // Label14 after step 10
    QTest::newRow("a listed rate") << "4800" << 2 << "";
    // The port does open at 300 at first, as the dialog reports; step 10 then moves it back to
    // 9600, index 3, and says so.
    QTest::newRow("a rate the unit has no code for")
        << "300" << 3 << "The unit has no rate code for 300 baud: the port is now at 9600 baud.";
}

void TstLinkCheck::rateTypedIntoTheBaudBox() {
    QFETCH(QString, typed);
    QFETCH(int, uploadIndex);
    QFETCH(QString, message);
    EngineFixture f;
    QVERIFY2(f.StartWithScript(3), qPrintable(f.Problem));
    TSerialComms& comms = f.Comms();
    QComboBox* box = comms.ui->BaudRateBox;
    QString opened;
    // The technician opens the dialog again, types the rate over 9600, opens the port, Proceed.
    QTimer::singleShot(0, &comms, [&] {
        // Selected first, so that the typed digits replace the 9600 and are not added to it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), typed);
        comms.BtnOpenComPortClick();
        // Drives the dialog's timer by hand until the port is reported open, at most 40 times.
        for (int i = 0; i < 40 && !comms.ui->BtnOK->isVisible(); ++i)
            comms.Timer1Timer();
        opened = comms.ui->Label7->text();
        // The dialog is closed either way. If the port did not open, rejecting it lets the test go
        // on to fail at the comparison of `opened` instead of waiting in the dialog.
        if (comms.ui->BtnOK->isVisible())
            comms.BtnOKClick();
        else
            comms.reject();
    });
    // The dialog runs inside this call, so the lambda that operates it had to be queued
    // beforehand.
    f.Form1().MakeCommsChoices();
    // From here on the engine moves only by the fixture's ticks, so step 10 is still waiting when
    // it is checked.
    f.Form1().Timer1.stop();
    QCOMPARE(opened, "Port open on Com1, at " + typed + " baud");
    QCOMPARE(int(f.Engine().StepNo), 10);
    f.Tick();

    // Every later step needs a rate of the table: the box, the port and the index agree.
    const int rate = box->itemText(uploadIndex).toInt();
    QCOMPARE(int(f.Engine().UploadBaudIndex), uploadIndex);
    QCOMPARE(box->currentIndex(), uploadIndex);
    QCOMPARE(box->currentText(), QString::number(rate));
    QCOMPARE(int(comms.Serial1.Baudrate()), rate);
    QCOMPARE(f.Pty().LineRate(), rate);
    QCOMPARE(f.Text("Label14"), message);
    QCOMPARE(f.Text("Label12"), QString("Port is open on com1, at %1 baud").arg(rate));

    ScriptedUnit unit;
    // The unit listens at the corrected rate, so the check succeeds only if the port really is
    // there: 4800 in the first row, 9600 in the second.
    unit.Rate = rate;
    f.Responder = std::ref(unit);
    QVERIFY(f.UseAddressAbove());
    QCOMPARE(int(f.Engine().StartBaudIndex), uploadIndex);
    QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
}

QTEST_MAIN(TstLinkCheck)
#include "tst_link_check.moc"
