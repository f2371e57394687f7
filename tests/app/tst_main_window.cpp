// The main window at start-up and its three always-available buttons: capture, help, close.
#include "app/help_viewer.h"
#include "app/label_colour.h"
#include "app/program.h"
#include "support/own_data_folders.h"
#include "support/paint_counter.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>
#include <memory>

// Runs the main window of a real Program and checks what the operator would see: start values,
// layout, fonts, the capture log, the help window and closing. Tests usually call Start, which
// builds the Program, redirects its file errors into Reported and shows the window; they then
// click buttons or set fields and read controls back by object name. The init slot resets the
// collected errors and the help file path before a test or data row, and cleanup destroys the
// Program afterwards, so no window or engine state passes to the next one.
class TstMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Program> P;
    // Filled by the Errors.Show handler and emptied in init. Tests that expect no file error check
    // that it is empty; captureThatCannotOpenStaysOff expects exactly one entry.
    QStringList Reported;

    // A fresh program state, shown as at start-up, whose file errors are collected.
    void Start() {
        // Assigning a new Program also destroys one left from before. The error handler goes in
        // before the show, so that a file error raised during activation is collected too.
        P = std::make_unique<Program>();
        P->SerialComms.Errors.Show = [this](const QString& message) { Reported << message; };
        P->Form1.show();
        // Showing a window may complete later than show() returns, so wait until the window system
        // has exposed it.
        QVERIFY(QTest::qWaitForWindowExposed(&P->Form1));
    }
    // Controls are found by their form names.
    template <typename T = QWidget> T* Find(const char* name) {
        // findChild searches the whole tree below the form and matches both name and type, so a
        // control of another class gives null just as a misspelt name does. Either case ends the
        // run through qFatal, which is why callers use the result unchecked.
        T* control = P->Form1.findChild<T*>(name);
        if (!control)
            qFatal("no control %s", name);
        return control;
    }
    // Uses the template's default type, QWidget, so any widget is found whatever its class.
    // Callers that need a button, label or gauge cast the result or use a typed finder.
    QWidget* Control(const char* name) { return Find(name); }
    QLabel* Label(const char* name) { return Find<QLabel>(name); }
    QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpGivesEveryStartValue();
    void layoutOfTheControls_data();
    void layoutOfTheControls();
    void labelsArePlainAndPanelsOpaque();
    void progressLooksAsOverTheBarePanel();
    void fontsAndColoursAtActivation_data();
    void fontsAndColoursAtActivation();
    void footerAndBanner();
    void activationIsNotRepeated();
    void captureButtonTogglesTheLog();
    void captureThatCannotOpenStaysOff();
    void captureSwitchedOffByTheLinkIsShown();
    void helpOpensTheStageSection_data();
    void helpOpensTheStageSection();
    void helpWithoutItsFileSaysSo();
    void applicationSetUp();
    void closeClosesOpenFiles_data();
    void closeClosesOpenFiles();
};

void TstMainWindow::initTestCase() {
    // Tests hide and close the main window while the run goes on. With Qt's default setting,
    // closing the last window would ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TstMainWindow::init() {
    Reported.clear();
    // Set again before every test, because helpWithoutItsFileSaysSo points this property at a
    // missing file and the application object outlives the tests.
    qApp->setProperty("helpFile", QStringLiteral(TEST_SOURCE_DIR "/help/upload16.hlp"));
}

void TstMainWindow::cleanup() {
    // Qt Test calls cleanup after a failed check as well, so the windows go away even when a test
    // returns early.
    P.reset();
}

void TstMainWindow::startUpGivesEveryStartValue() {
    // Spoil every value the activation must set, so that each start value is shown to come
    // from it and not from a constructor.
    P = std::make_unique<Program>();
    TForm1& form = P->Form1;
    P->SerialComms.Errors.Show = [this](const QString& message) { Reported << message; };
    {
        // Blocks the edit's signals, so that slots connected to them do not take this text for an
        // operator's entry. The scope ends before the show, which restores the signals for the
        // activation.
        const QSignalBlocker quiet(Edit("DevAddr"));
        Edit("DevAddr")->setText("0042");
    }
    Label("Label2")->setText("old progress");
    Label("Label4")->setText("old time");
    form.HelpContextNo = 6;
    form.Engine.ReplyTimeout = 3;
    form.Engine.ImageFileOpen = true; // no file is open: the flag alone is reset
    form.Engine.Block.UploadFinished = true;
    form.Engine.Block.BlockAddress = 9;
    form.Engine.Block.BlockNo = 9;
    // ExtAddrPending stays false, as at every real start: the block clearing that the
    // activation runs before it would otherwise prepare an address jump.
    form.Engine.Block.BlockBuffer.fill(0);
    form.Engine.FactoryQueries.fill("X");
    P->SerialComms.CaptureEnabled = true; // no log is open: the flag alone is reset
    // Left running on purpose: the checks below expect the activation to have stopped it and the
    // interval to be 50 ms.
    form.Timer1.start();

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QVERIFY(form.Activated);
    QVERIFY(form.windowState() & Qt::WindowMaximized);
    QCOMPARE(form.windowTitle(), QString("MERO/KOVI FIRMWARE UPLOAD ROUTINE"));
    QCOMPARE(Edit("DevAddr")->text(), QString("0001"));
    QVERIFY(Label("Label2")->text().isEmpty());
    QVERIFY(Label("Label4")->text().isEmpty());
    QCOMPARE(form.HelpContextNo, int16_t(1));

    // Only the opening panel, with the Start button and no default-data notice.
    QVERIFY(Control("OpeningBox")->isVisible());
    QVERIFY(Button("BtnChRestore")->isVisible());
    QVERIFY(!Control("GroupBox7")->isVisible());
    QVERIFY(!Control("AddrCheckBox")->isVisible());
    // AddrCheckBox is hidden here, so isVisible would be false for everything inside it and prove
    // nothing. isVisibleTo asks whether the control would show once AddrCheckBox itself is shown.
    QVERIFY(!Control("ChFnBox")->isVisibleTo(Control("AddrCheckBox")));
    QVERIFY(!Control("RunBox")->isVisibleTo(Control("AddrCheckBox")));
    // The address panel as it will first appear: no edit has been seen.
    QVERIFY(!Button("BtnEnterAddr")->isVisibleTo(Control("AddrCheckBox")));
    QVERIFY(Control("GroupBox1")->isVisibleTo(Control("AddrCheckBox")));
    QVERIFY(Control("GroupBox3")->isVisibleTo(Control("AddrCheckBox")));
    QVERIFY(Label("Label8")->text().isEmpty());
    QVERIFY(Button("BtnCaptureFile")->isVisible());
    QVERIFY(Button("BtnHelp")->isVisible());
    QVERIFY(Button("BtnClose")->isVisible());

    // The label tells the present state and the button offers the opposite action, so the two
    // texts change together: "disabled" goes with "Enable".
    QCOMPARE(Label("Label11")->text(), QString("Capture file disabled"));
    QCOMPARE(Button("BtnCaptureFile")->text(), QString("&Enable Capture File"));
    QVERIFY(!P->SerialComms.CaptureEnabled);
    // The path ends with a slash, and the tests that redirect ProgramDir keep that form.
    QCOMPARE(P->SerialComms.ProgramDir, QCoreApplication::applicationDirPath() + "/");

    QVERIFY(!form.Timer1.isActive());
    QCOMPARE(form.Timer1.interval(), 50);
    QCOMPARE(form.Engine.ReplyTimeout, int16_t(40));
    QVERIFY(!form.Engine.ImageFileOpen);
    QVERIFY(!form.Engine.Block.UploadFinished);
    QCOMPARE(form.Engine.Block.BlockAddress, -1);
    QCOMPARE(form.Engine.Block.BlockNo, -1);
    QVERIFY(!form.Engine.Block.ExtAddrPending);
    // The buffer was filled with 0 above, so 255 in every cell can only come from the activation.
    for (int value : form.Engine.Block.BlockBuffer)
        QCOMPARE(value, 255);
    const QList<QByteArray> factory{"EID?M", "EID?S", "EID?T", "UIF?", "DIF?", "UBA?", "DBA?"};
    // FactoryQueries is used from index 1, the list here from 0: entry 1 is compared with
    // factory[0], "EID?M", and entry 7 with factory[6], "DBA?". Entry 0 is not checked.
    for (int i = 1; i <= 7; ++i)
        QCOMPARE(form.Engine.FactoryQueries[i], factory[i - 1]);
    QVERIFY(Reported.isEmpty());
}

void TstMainWindow::layoutOfTheControls_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text"); // a null text: not checked

    // A default-constructed QString is null, which tells layoutOfTheControls to skip the text
    // check. An empty text that is not null is still compared, and then the control must show
    // nothing.
    const QString none;
    // The row's tag is also the control's object name, which the test reads back with
    // currentDataTag. A renamed control therefore needs its row renamed too. The rectangle is x,
    // y, width and height within the parent, not within the window.
    auto row = [](const char* name, const char* parent, QRect rect, const QString& text) {
        QTest::newRow(name) << QString(parent) << rect << text;
    };
    row("Image1", "TForm1", {99, 10, 745, 174}, none);
    row("OpeningBox", "TForm1", {197, 204, 552, 358}, none);
    // The same rectangle as OpeningBox, so that one panel takes the other's place exactly when the
    // wizard moves on.
    row("AddrCheckBox", "TForm1", {197, 204, 552, 358}, none);
    row("BtnCaptureFile", "TForm1", {99, 572, 181, 40}, "&Enable Capture File");
    row("BtnHelp", "TForm1", {627, 572, 106, 40}, "&Help");
    row("BtnClose", "TForm1", {739, 572, 105, 40}, "&Close");
    row("GroupBox2", "TForm1", {99, 615, 745, 63}, none);
    row("Label17", "GroupBox2", {8, 15, 731, 19}, none);
    row("Label20", "GroupBox2", {90, 38, 566, 19}, none);
    row("Label6", "OpeningBox", {59, 29, 434, 67},
        "Upload MERO firmware, via a serial bus, from a text data file");
    row("Label13", "OpeningBox", {19, 105, 514, 19},
        "Attach the transceiver to the computer serial port");
    row("Label18", "OpeningBox", {76, 139, 400, 30},
        "Do any resizing of the screen before proceeding");
    // An example of parent-relative positions: (10, 166) inside OpeningBox, itself at (197, 204),
    // puts this box at (207, 370) in the window.
    row("GroupBox4", "OpeningBox", {10, 166, 533, 184}, none);
    row("Label19", "GroupBox4", {10, 20, 514, 30},
        "After Upload, MERO/KOVI is returned to its starting baud rate");
    row("BtnChRestore", "GroupBox4", {190, 90, 153, 39}, "  &Start");
    row("GroupBox7", "GroupBox4", {90, 46, 353, 130}, none);
    row("Label23", "GroupBox7", {10, 19, 333, 68},
        "Problem reading data file MEROCONF.TXT  Will use default data");
    row("BtnOKdefaultData", "GroupBox7", {105, 76, 153, 39}, "&OK");
    row("Label12", "AddrCheckBox", {59, 19, 434, 19}, none);
    row("Label8", "AddrCheckBox", {10, 43, 533, 19}, "");
    row("Label5", "AddrCheckBox", {31, 105, 296, 29}, "Set the KOVI/MERO device address:");
    row("DevAddr", "AddrCheckBox", {333, 101, 67, 28}, "0001");
    row("BtnEnterAddr", "AddrCheckBox", {418, 95, 125, 39}, "Enter Address");
    row("GroupBox1", "AddrCheckBox", {10, 152, 257, 125}, none);
    row("Label16", "GroupBox1", {14, 19, 229, 39}, "EITHER, proceed using the address above");
    row("BtnDefAddr", "GroupBox1", {24, 67, 210, 39}, "  &Use address above");
    row("GroupBox3", "AddrCheckBox", {276, 152, 267, 125}, none);
    row("Label9", "GroupBox3", {6, 19, 254, 49},
        "OR, search for the unit. Run with address and baud as above");
    row("BtnOverrideAddr", "GroupBox3", {38, 67, 191, 39}, "  &Search");
    row("Label14", "AddrCheckBox", {37, 304, 478, 44}, "");
    // ChFnBox and RunBox share one rectangle, from y = 81 down to 347. They cover the address
    // controls, which start at 95 or lower, but leave Label12 (19 to 37) and Label8 (43 to 61) in
    // view above them.
    row("ChFnBox", "AddrCheckBox", {10, 81, 533, 267}, none);
    row("RunBox", "AddrCheckBox", {10, 81, 533, 267}, none);
    row("Label3", "ChFnBox", {48, 67, 428, 67},
        "Now you are ready to make the selection of the file holding the data to be Flash "
        "Downloaded to the MERO/KOVI");
    row("BtnChooseFN", "ChFnBox", {157, 162, 210, 39}, "  &Choose the &File");
    row("Label7", "ChFnBox", {55, 219, 422, 19}, "");
    row("Label15", "RunBox", {52, 24, 429, 19}, none);
    row("Label4", "RunBox", {10, 58, 514, 19}, "");
    row("Label2", "RunBox", {10, 125, 514, 38}, "");
    row("BtnStartRun", "RunBox", {171, 147, 191, 39}, "  START &UPLOAD");
    // The gauge starts at y = 162, which is also the last row of Label2 (125 + 38 - 1), and it
    // overlaps the area of BtnStartRun (147 to 185). Moving any of the three changes what is drawn
    // over what; progressLooksAsOverTheBarePanel covers the gauge and the line.
    row("Gauge1", "RunBox", {143, 162, 248, 33}, none);
    row("Label10", "RunBox", {10, 209, 514, 49}, "DO NOT INTERRUPT UPLOAD");
}

void TstMainWindow::layoutOfTheControls() {
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    Start();
    QWidget* control = Control(QTest::currentDataTag());
    QVERIFY(control);
    // Direct children of the window are listed under "TForm1", so the form's own object name has
    // to be that.
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), geometry);
    if (text.isNull())
        return;
    // Texts are compared as stored, with the "&" that marks the shortcut key and any leading
    // blanks. A row that gives a text for another kind of control fails rather than passing
    // unchecked.
    if (auto* button = qobject_cast<QPushButton*>(control))
        QCOMPARE(button->text(), text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        QCOMPARE(edit->text(), text);
    else
        QFAIL("a text was given for a control that shows none");
}

void TstMainWindow::labelsArePlainAndPanelsOpaque() {
    Start();
    // "click on <Close>"-style texts must show as written, not as markup.
    for (QLabel* label : P->Form1.findChildren<QLabel*>()) {
        // Image1 shows the banner picture and no text, so its text format does not matter.
        if (label->objectName() != "Image1")
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    // A panel shown over another must cover it.
    for (QGroupBox* box : P->Form1.findChildren<QGroupBox*>()) {
        // Without this flag a child widget paints no background of its own, and the controls of a
        // panel beneath would show through the gaps.
        QVERIFY2(box->autoFillBackground(), qPrintable(box->objectName()));
        QVERIFY(box->title().isEmpty());
    }
    auto* gauge = qobject_cast<QProgressBar*>(Control("Gauge1"));
    QVERIFY(gauge);
    QVERIFY(!gauge->isVisibleTo(Control("RunBox")));
    QCOMPARE(gauge->value(), 0);
    // Bitmap buttons with a glyph carry an icon; the Help button its standard one.
    for (const char* name : {"BtnHelp", "BtnClose", "BtnChRestore", "BtnDefAddr", "BtnOverrideAddr",
                             "BtnChooseFN", "BtnStartRun"})
        QVERIFY2(!qobject_cast<QPushButton*>(Control(name))->icon().isNull(), name);
}

// The progress line and the gauge fill their background so that a change repaints them alone:
// the run panel looks exactly as it would with them drawn over it, the gauge's rounded corners
// and the line's lower edge included.
void TstMainWindow::progressLooksAsOverTheBarePanel() {
    Start();
    auto* panel = Find<QGroupBox>("RunBox");
    auto* gauge = Find<QProgressBar>("Gauge1");
    QLabel* line = Label("Label2");
    panel->setVisible(true);
    gauge->setVisible(true);
    gauge->setMaximum(487);
    gauge->setValue(123);
    line->setText("Sending block 123 of 487...");
    QVERIFY(gauge->autoFillBackground() && line->autoFillBackground());
    // A change of either repaints it alone, not the panel under it.
    PaintCounter panelPaints;
    panel->installEventFilter(&panelPaints);
    gauge->setValue(300);
    gauge->repaint();
    line->setText("Sending block 300 of 487...");
    line->repaint();
    panel->removeEventFilter(&panelPaints);
    QCOMPARE(panelPaints.Count, 0);
    // The gauge now stands at 300 of 487, about 62 per cent, so the picture holds both a filled
    // and an empty stretch. The second grab differs only in the two background flags; any wrongly
    // filled corner or edge makes the images unequal.
    const QImage filled = panel->grab().toImage();
    gauge->setAutoFillBackground(false);
    line->setAutoFillBackground(false);
    const QImage over = panel->grab().toImage();
    QVERIFY(!filled.isNull());
    QCOMPARE(filled, over);
}

void TstMainWindow::fontsAndColoursAtActivation_data() {
    QTest::addColumn<int>("points"); // 0: the window's font
    QTest::addColumn<QColor>("colour");
    QTest::newRow("Label2") << 13 << ColourBlue;
    QTest::newRow("Label6") << 12 << ColourBlack;
    QTest::newRow("Label10") << 14 << ColourRed;
    QTest::newRow("Label3") << 0 << ColourBlue;
    QTest::newRow("Label11") << 0 << ColourBlue;
    QTest::newRow("Label13") << 0 << ColourBlue;
    QTest::newRow("Label14") << 0 << ColourBlue;
    QTest::newRow("Label18") << 0 << ColourBlue;
    QTest::newRow("Label23") << 0 << ColourRed;
    QTest::newRow("Label5") << 0 << ColourBlack;
}

void TstMainWindow::fontsAndColoursAtActivation() {
    QFETCH(int, points);
    QFETCH(QColor, colour);
    Start();
    auto* label = qobject_cast<QLabel*>(Control(QTest::currentDataTag()));
    QVERIFY(label);
    QCOMPARE(FontColour(label), colour);
    // Every label keeps the window's face and weight.
    QCOMPARE(label->font().family(), QString("Arial"));
    QVERIFY(label->font().bold());
    // A QFont holds its size either in points or in pixels, and the getter for the other unit
    // returns -1. Labels given their own size are checked in points, while those that keep a pixel
    // size are checked in pixels, 17 for Label23 and 16 for the rest.
    if (points)
        QCOMPARE(label->font().pointSize(), points);
    else if (label->objectName() == "Label23")
        QCOMPARE(label->font().pixelSize(), 17);
    else
        QCOMPARE(label->font().pixelSize(), 16);
}

void TstMainWindow::footerAndBanner() {
    Start();
    QVERIFY(Label("Label20")->text().endsWith("Version 1.9"));
    QVERIFY(!Label("Label17")->text().isEmpty());
    // Tested as a single flag, since the alignment value may hold a vertical part as well.
    QVERIFY(Label("Label17")->alignment() & Qt::AlignHCenter);
    QVERIFY(Label("Label20")->alignment() & Qt::AlignHCenter);
    // The banner comes from the resources of the core library.
    const QPixmap banner = Label("Image1")->pixmap();
    // The picture is smaller than its label, 628 by 147 inside 745 by 174, so centring leaves a
    // margin on all sides.
    QCOMPARE(banner.size(), QSize(628, 147));
    QCOMPARE(Label("Image1")->alignment(), Qt::Alignment(Qt::AlignCenter));
    // The footer lies below the design height, in view once maximised.
    QVERIFY(Control("GroupBox2")->geometry().bottom() > 574);
}

// The values set here all differ from the start values (4 against 1, 7 against 40, "0042" against
// "0001"), so a second run of the activation would show as an overwritten field or a switched
// panel.
void TstMainWindow::activationIsNotRepeated() {
    Start();
    TForm1& form = P->Form1;
    // A wizard under way: the address panel shown, a later help stage, an edited address.
    Control("OpeningBox")->hide();
    Control("AddrCheckBox")->show();
    form.HelpContextNo = 4;
    form.Engine.ReplyTimeout = 7;
    {
        const QSignalBlocker quiet(Edit("DevAddr"));
        Edit("DevAddr")->setText("0042");
    }

    // A modal dialog hands the focus back; the window is hidden and shown again.
    QTimer::singleShot(0, &P->Form2, [this] { P->Form2.BtnCancelClick(); });
    QCOMPARE(P->Form2.exec(), 2);
    form.activateWindow();
    // Delivers the pending activation events now, so that regaining the focus and being shown
    // again are tried as two separate events.
    QCoreApplication::processEvents();
    form.hide();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QVERIFY(Control("AddrCheckBox")->isVisible());
    QVERIFY(!Control("OpeningBox")->isVisible());
    QCOMPARE(form.HelpContextNo, int16_t(4));
    QCOMPARE(form.Engine.ReplyTimeout, int16_t(7));
    QCOMPARE(Edit("DevAddr")->text(), QString("0042"));
}

void TstMainWindow::captureButtonTogglesTheLog() {
    Start();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Must come before the click, because the click opens Capture.txt in this folder. The
    // temporary folder keeps the log out of the program's own directory.
    P->SerialComms.ProgramDir = dir.path() + "/";

    QTest::mouseClick(Button("BtnCaptureFile"), Qt::LeftButton);
    QVERIFY(P->SerialComms.CaptureEnabled);
    QVERIFY(P->SerialComms.Capture().IsOpen());
    QCOMPARE(Button("BtnCaptureFile")->text(), QString("&Disable Capture File"));
    QCOMPARE(Label("Label11")->text(), QString("Capture file enabled"));
    // The label is sized to its text, which is longer than the design width.
    QVERIFY(Label("Label11")->width() >= Label("Label11")->sizeHint().width());

    QTest::mouseClick(Button("BtnCaptureFile"), Qt::LeftButton);
    QVERIFY(!P->SerialComms.CaptureEnabled);
    QVERIFY(!P->SerialComms.Capture().IsOpen());
    QCOMPARE(Button("BtnCaptureFile")->text(), QString("&Enable Capture File"));
    QCOMPARE(Label("Label11")->text(), QString("Capture file disabled"));

    // Read only after the second click has closed the log. Nothing was sent or received in
    // between, so the start mark is the whole content.
    QFile log(dir.filePath("Capture.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("[start]\r\n"));
    QVERIFY(Reported.isEmpty());
}

void TstMainWindow::captureThatCannotOpenStaysOff() {
    Start();
    // The folder does not exist, so opening the log fails. The operator is told once, and the
    // flag, the button and the label must all stay as they were before the click.
    P->SerialComms.ProgramDir = "/nonexistent-folder-for-capture/";
    QTest::mouseClick(Button("BtnCaptureFile"), Qt::LeftButton);
    QCOMPARE(Reported.size(), 1);
    QVERIFY(!P->SerialComms.CaptureEnabled);
    QCOMPARE(Button("BtnCaptureFile")->text(), QString("&Enable Capture File"));
    QCOMPARE(Label("Label11")->text(), QString("Capture file disabled"));
}

void TstMainWindow::captureSwitchedOffByTheLinkIsShown() {
    Start();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    P->SerialComms.ProgramDir = dir.path() + "/";
    QTest::mouseClick(Button("BtnCaptureFile"), Qt::LeftButton);
    QCOMPARE(Label("Label11")->text(), QString("Capture file enabled"));
    // What the link holder does when a write to the log fails.
    P->SerialComms.CaptureEnabled = false;
    emit P->SerialComms.CaptureStateChanged();
    QCOMPARE(Label("Label11")->text(), QString("Capture file disabled"));
    QCOMPARE(Button("BtnCaptureFile")->text(), QString("&Enable Capture File"));
}

void TstMainWindow::helpOpensTheStageSection_data() {
    // The context numbers are not the section numbers: context 4 opens section 3, 5 opens section
    // 4 and 6 opens section 5.
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("heading");
    QTest::newRow("opening, comms settings") << 1 << "1. Connecting the unit";
    QTest::newRow("configuration list") << 2 << "2. The configuration list";
    QTest::newRow("address panel") << 4 << "3. The unit's address";
    QTest::newRow("file panel") << 5 << "4. Choosing the firmware file";
    QTest::newRow("run panel") << 6 << "5. The upload and its report";
}

void TstMainWindow::helpOpensTheStageSection() {
    QFETCH(int, context);
    QFETCH(QString, heading);
    Start();
    if (context != 1) // stage 1 is what the activation leaves
        P->Form1.HelpContextNo = int16_t(context);
    // The help window is created by the first click on the button; until then Help() returns null.
    QVERIFY(!P->Form1.Help());
    QTest::mouseClick(Button("BtnHelp"), Qt::LeftButton);

    HelpViewer* help = P->Form1.Help();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QVERIFY(!help->isModal());
    QVERIFY(help->FileFound());
    QCOMPARE(help->Context(), context);
    // The stage's section heads the view.
    QTextBrowser* browser = help->Browser();
    // The block under a point just inside the top left corner is the topmost one in view. The
    // check is retried for a while because the browser may scroll only after its text has been
    // laid out.
    QTRY_VERIFY(browser->cursorForPosition(QPoint(4, 4)).block().text().startsWith(heading));
    // The main window stays usable beside it.
    QVERIFY(P->Form1.isEnabled());
}

void TstMainWindow::helpWithoutItsFileSaysSo() {
    Start();
    // Changed after start-up and before the click, so the test also requires the path to be looked
    // up no earlier than when help is opened. The window must still appear and name the path it
    // tried.
    qApp->setProperty("helpFile", QStringLiteral("/nonexistent/upload16.hlp"));
    QTest::mouseClick(Button("BtnHelp"), Qt::LeftButton);
    HelpViewer* help = P->Form1.Help();
    QVERIFY(help && help->isVisible());
    QVERIFY(!help->FileFound());
    QCOMPARE(help->Context(), 1);
    QVERIFY(help->Browser()->toPlainText().contains("help file was not found"));
    QVERIFY(help->Browser()->toPlainText().contains("/nonexistent/upload16.hlp"));
}

void TstMainWindow::applicationSetUp() {
    SetUpApplication();
    QCOMPARE(QCoreApplication::applicationName(), QString("Transceiver Upload"));
    // Beside the program, where no installed package's data folder stands in for it.
    QTemporaryDir noData;
    // Declared after noData, so it is destroyed first, while the folder still exists.
    const OwnDataFolders folders(noData.path(), noData.path());
    QCOMPARE(HelpViewer::HelpFilePath(), QCoreApplication::applicationDirPath() + "/upload16.hlp");
    // The forms exist in their order before the main window is first shown.
    Program program;
    // The form reaches the dialog and the link holder through pointers, which must lead to the
    // members of the same Program. Building one must not run the activation; that waits for the
    // show.
    QCOMPARE(program.Form1.Form2, &program.Form2);
    QCOMPARE(program.Form1.SerialComms, &program.SerialComms);
    QVERIFY(!program.Form1.Activated);
}

void TstMainWindow::closeClosesOpenFiles_data() {
    QTest::addColumn<bool>("capture");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("byButton"); // else the window frame's close command
    QTest::newRow("nothing open, button") << false << false << true;
    QTest::newRow("capture open, button") << true << false << true;
    QTest::newRow("image open, button") << false << true << true;
    QTest::newRow("both open, frame") << true << true << false;
}

void TstMainWindow::closeClosesOpenFiles() {
    QFETCH(bool, capture);
    QFETCH(bool, image);
    QFETCH(bool, byButton);
    Start();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    P->SerialComms.ProgramDir = dir.path() + "/";
    if (capture) {
        QTest::mouseClick(Button("BtnCaptureFile"), Qt::LeftButton);
        QVERIFY(P->SerialComms.Capture().IsOpen());
    }
    if (image) {
        QFile file(dir.filePath("A.H86"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(":020000020000FC\r\n");
        // Closed first, so that the line is written out before the engine opens the file by name.
        file.close();
        P->Form1.Engine.Image.Open(file.fileName());
        // The wizard is bypassed here, so the flag, which is separate from the Image object, is
        // set by hand to match the open file.
        P->Form1.Engine.ImageFileOpen = true;
    }
    QTest::mouseClick(Button("BtnHelp"), Qt::LeftButton); // a help window goes with the main one

    if (byButton)
        QTest::mouseClick(Button("BtnClose"), Qt::LeftButton);
    else
        QVERIFY(P->Form1.close());

    // Closing only hides the windows. P still owns the Program, so the form, the help window and
    // both files can be queried afterwards.
    QVERIFY(!P->Form1.isVisible());
    QVERIFY(!P->Form1.Help()->isVisible());
    QVERIFY(!P->SerialComms.Capture().IsOpen());
    QVERIFY(!P->Form1.Engine.Image.IsOpen());
    QVERIFY(Reported.isEmpty());
    if (capture) {
        QFile log(dir.filePath("Capture.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().startsWith("[start]"));
    }
}

// The Q_OBJECT class is defined in a .cpp file, so the code moc generates for it has to be
// included below, after the class.
QTEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
