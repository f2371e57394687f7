// The comms settings dialog: its controls, the activation, the port-open poll on real
// pseudo-terminals (ticks driven by hand), the handling of bad box texts, Proceed and Cancel, and
// the ports shown by device and identity.
#include "link/scomm2.h"
#include "support/fake_ports.h"
#include "support/pty_pair.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
// Drives the real dialog against pseudo-terminals and faked adapter lists, and checks its labels,
// buttons, results and the port itself. The fixture points port 1 at a pseudo-terminal, and its
// Show stops the dialog's timer, so a test steps the open poll by calling Ticks. A successful open
// takes two ticks, one to open and one to report; a failing one takes twenty-one. Tests that need
// another device or adapter list set it after building the fixture and before the dialog looks.
// Environment variables are shared by the whole process, so they carry over from test to test
// unless set again or removed.
struct DialogFixture {
    QTemporaryDir Dir;
    PtyPair Pty;
    TSerialComms Comms;
    QStringList Boxes; // what the port component's error box showed

    DialogFixture() {
        // Set anew for each fixture, which replaces whatever device an earlier test gave port 1.
        qputenv("UPLOAD_COM1", Pty.SlavePath().toLocal8Bit());
        Comms.ProgramDir = Dir.path() + QLatin1Char('/');
        Comms.Errors.Show = [](const QString&) {};
        // Holds the fixture's own address, so a fixture must stay where it was built.
        Comms.Serial1.ErrorBox = [this](const QString& text) { Boxes.append(text); };
    }
    // The control must match both the type and the object name. A missing one ends the whole run,
    // so callers use the result without a null check.
    template <typename T> T* Find(const char* name) const {
        T* widget = Comms.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QString Status() const { return Find<QLabel>("Label7")->text(); }
    // A widget counts as visible only while its window is shown, so this is false for a hidden
    // dialog whatever the button's own state.
    bool ProceedShown() const { return Find<QPushButton>("BtnOK")->isVisible(); }
    // Shows the dialog and takes its timer over: the tests count the ticks themselves.
    void Show() {
        Comms.show();
        // Must follow show(), because the activation starts the timer. Ticks left running would
        // add to the counted ones and upset the step checks.
        Comms.Timer1.stop();
    }
    // Types the text without picking an item, so it can also enter values that the list does not
    // have.
    void Select(const char* box, const QString& text) const {
        Find<QComboBox>(box)->setEditText(text);
    }
    void Ticks(int count) {
        for (int i = 0; i < count; ++i)
            Comms.Timer1Timer();
    }
};
} // namespace

class TestCommsDialog : public QObject {
    Q_OBJECT
private slots:
    void controls();
    void activationStartsEachShowingAfresh();
    void openPoll_data();
    void openPoll();
    void missingDeviceFailsAfterTwentyTicks();
    void proceedStaysAfterALaterFailure();
    void nonNumberIsReportedOnce_data();
    void nonNumberIsReportedOnce();
    void invalidRateBoxDoesNotRepeatTheOpen();
    void results_data();
    void results();
    void portsShownByDeviceAndIdentity();
    void identityFollowsAdaptersComingAndGoing();
    void openFailureNamesTheAdapters_data();
    void openFailureNamesTheAdapters();
    void fastDownloadIsOffAtEachStartAndNotRemembered();
};

void TestCommsDialog::controls() {
    DialogFixture f;
    QCOMPARE(f.Comms.windowTitle(), QStringLiteral("Specify the Communications Settings"));
    QCOMPARE(f.Comms.size(), QSize(575, 343));
    auto* baud = f.Find<QComboBox>("BaudRateBox");
    auto* port = f.Find<QComboBox>("CommPortBox");
    QStringList rates;
    for (int i = 0; i < baud->count(); ++i)
        rates << baud->itemText(i);
    QCOMPARE(rates, QStringList({"1200", "2400", "4800", "9600", "19200", "38400", "57600"}));
    QCOMPARE(baud->maxVisibleItems(), 7); // the number of rates the baud search tries
    QCOMPARE(port->count(), 8);
    QCOMPARE(port->itemText(7), QStringLiteral("8"));
    QVERIFY(port->isEditable() && baud->isEditable());
    QCOMPARE(f.Find<QPushButton>("BtnOK")->text(), QStringLiteral("  &Proceed"));
    QCOMPARE(f.Find<QPushButton>("BtnCancel")->text(), QStringLiteral("  &Cancel"));
    QCOMPARE(f.Find<QPushButton>("BtnOpenComPort")->text(), QStringLiteral("Open Com Port"));
    auto* label1 = f.Find<QLabel>("Label1");
    // The text contains "<Open Com Port>", which could be taken for a tag if the label were free
    // to detect rich text.
    QCOMPARE(label1->textFormat(), Qt::PlainText);
    QCOMPARE(label1->text(),
             QStringLiteral("Select Port and Upload Baud Rate, then <Open Com Port>"));
    // The lookups are the check: Find ends the run if either control is missing.
    f.Find<QLabel>("Label15");
    f.Find<QPushButton>("BtnAccept");

    // The group's visibility means something only once the dialog is shown; before that it would
    // be false in any case.
    f.Show();
    QVERIFY(!f.Find<QGroupBox>("CommProblem")->isVisible());
    // A rate typed and confirmed with Enter must not become an eighth item.
    baud->setFocus();
    baud->setEditText(QStringLiteral("110"));
    QTest::keyClick(baud, Qt::Key_Return);
    // An editable combo box adds confirmed text as a new item by default, so this count depends on
    // the dialog having turned that off.
    QCOMPARE(baud->count(), 7);
}

void TestCommsDialog::activationStartsEachShowingAfresh() {
    DialogFixture f;
    f.Show();
    f.Comms.BtnOpenComPortClick();
    // The first tick opens the port and the second shows Proceed, which leaves a used state for
    // the next showing to clear.
    f.Ticks(2);
    QVERIFY(f.ProceedShown());
    f.Comms.hide();
    // Position and rate are both disturbed while hidden, so the values checked below can only come
    // from the new activation.
    f.Comms.move(0, 0);
    f.Select("BaudRateBox", QStringLiteral("38400"));
    // Called directly and not through the fixture's Show, which would stop the timer that is
    // checked below.
    f.Comms.show();
    QCOMPARE(f.Comms.pos(), QPoint(175, 214));
    QCOMPARE(f.Status(), QString());
    QVERIFY(!f.ProceedShown());
    QCOMPARE(f.Find<QLabel>("Label1")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // The 38400 was never confirmed, so no file holds it and the default comes back.
    QCOMPARE(f.Find<QComboBox>("BaudRateBox")->currentText(), QStringLiteral("9600"));
    // The cast is needed because QCOMPARE wants the same type on both sides.
    QCOMPARE(f.Comms.PortOpenStep, int16_t(0));
    QVERIFY(f.Comms.Timer1.isActive());
    // In milliseconds: the twenty ticks that a failing open is given amount to about one second.
    QCOMPARE(f.Comms.Timer1.interval(), 50);
}

void TestCommsDialog::openPoll_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("status");
    QTest::newRow("9600") << "9600"
                          << "Port open on Com1, at 9600 baud";
    QTest::newRow("19200") << "19200"
                           << "Port open on Com1, at 19200 baud";
}

void TestCommsDialog::openPoll() {
    QFETCH(QString, rate);
    QFETCH(QString, status);
    DialogFixture f;
    f.Show();
    f.Select("BaudRateBox", rate);
    // Sent by the unit before the port is open: not for this session.
    f.Pty.Write(">0001/OLD\r\n");
    f.Comms.BtnOpenComPortClick();
    QCOMPARE(f.Status(), QStringLiteral("Opening port..."));
    // This tick opens the port and moves on to step 2, but success is reported only by the tick
    // after it, so Proceed must still be hidden.
    f.Ticks(1);
    QVERIFY(f.Comms.Serial1.PortOpen());
    QCOMPARE(f.Comms.PortOpenStep, int16_t(2));
    QVERIFY(!f.ProceedShown());
    f.Ticks(1); // the first tick of step 2 reports it
    QCOMPARE(f.Status(), status);
    QVERIFY(f.ProceedShown());
    QCOMPARE(f.Comms.PortOpenStep, int16_t(0));
    // Read from the terminal itself, so it proves that the rate reached the device and not just
    // the status text.
    QCOMPARE(f.Pty.LineRate(), rate.toInt());
    f.Pty.Write("new\r\n");
    // Reception needs the event loop, hence the waiting comparison. Since the whole buffer must
    // equal the new line, it also proves that the line sent before the open was thrown away.
    QTRY_COMPARE(f.Comms.ReplyBuffer, QByteArray("new\r\n"));
}

void TestCommsDialog::missingDeviceFailsAfterTwentyTicks() {
    DialogFixture f;
    // A new, empty directory guarantees that the device path below does not exist.
    const QTemporaryDir empty;
    qputenv("UPLOAD_COM1", (empty.path() + QStringLiteral("/ttyMissing")).toLocal8Bit());
    f.Show();
    f.Comms.BtnOpenComPortClick();
    // One tick tries the open, then nineteen wait in step 2 without a verdict; the next one is the
    // twentieth and gives up.
    f.Ticks(1 + 19);
    QCOMPARE(f.Status(), QStringLiteral("Opening port..."));
    QCOMPARE(f.Comms.PortOpenStep, int16_t(2));
    f.Ticks(1);
    QCOMPARE(f.Status(), QStringLiteral("Port failed to open. Select again."));
    QCOMPARE(f.Comms.PortOpenStep, int16_t(0));
    QVERIFY(!f.ProceedShown());
    QVERIFY(!f.Comms.Serial1.PortOpen());
    // The system's reason is there for the technician, and nothing was reported in a box.
    QVERIFY(!f.Find<QLabel>("Label7")->toolTip().isEmpty());
    QCOMPARE(f.Comms.Errors.Reported.size(), 0);
    QVERIFY(f.Boxes.isEmpty());
}

void TestCommsDialog::proceedStaysAfterALaterFailure() {
    DialogFixture f;
    qputenv("UPLOAD_COM2", f.Dir.filePath(QStringLiteral("ttyMissing")).toLocal8Bit());
    f.Show();
    f.Comms.BtnOpenComPortClick();
    f.Ticks(2);
    QVERIFY(f.ProceedShown());
    f.Select("CommPortBox", QStringLiteral("2"));
    f.Comms.BtnOpenComPortClick();
    // One tick for the attempt and twenty for the waiting, as for any missing device.
    f.Ticks(21);
    QCOMPARE(f.Status(), QStringLiteral("Port failed to open. Select again."));
    QCOMPARE(f.Comms.LastOpen, PortOpenResult::Failed);
    // Proceed stays from the first success although no port is open now: the failed attempt has
    // given up port 1 as well.
    QVERIFY(f.ProceedShown());
    QVERIFY(!f.Comms.Serial1.PortOpen());
}

// The port row pairs its bad text with a good rate other than 9600, so a rate applied before the
// port was checked would show.
void TestCommsDialog::nonNumberIsReportedOnce_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("report");
    QTest::newRow("port") << "abc"
                          << "19200"
                          << "'abc' is not a valid port number";
    QTest::newRow("rate") << "1"
                          << "fast"
                          << "'fast' is not a valid baud rate";
    QTest::newRow("empty rate") << "1"
                                << ""
                                << "'' is not a valid baud rate";
}

void TestCommsDialog::nonNumberIsReportedOnce() {
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, report);
    DialogFixture f;
    f.Show();
    f.Select("CommPortBox", port);
    f.Select("BaudRateBox", baud);
    f.Comms.BtnOpenComPortClick();
    // More than the twenty-one ticks that a failing open needs, so a late second report would be
    // caught.
    f.Ticks(30);
    // Bad text is reported through the dialog's own Errors; the port component's box, checked
    // below, stays unused.
    QCOMPARE(f.Comms.Errors.Reported, QStringList{report});
    QCOMPARE(f.Comms.PortOpenStep, int16_t(0));
    // Abandoned means that the open was never attempted, unlike Failed, which follows a device
    // that could not be opened.
    QCOMPARE(f.Comms.LastOpen, PortOpenResult::Abandoned);
    // Abandoned before anything changed.
    QVERIFY(!f.Comms.Serial1.PortOpen());
    QCOMPARE(f.Comms.Serial1.Baudrate(), uint16_t(9600));
    QVERIFY(f.Boxes.isEmpty());
}

void TestCommsDialog::invalidRateBoxDoesNotRepeatTheOpen() {
    DialogFixture f;
    f.Show();
    // A number, so it passes the dialog's check, but not a rate the port component accepts; that
    // one complains through its own box.
    f.Select("BaudRateBox", QStringLiteral("110"));
    // Starts as true so that the test fails if the box is never shown.
    bool openWhileBoxShown = true;
    // Replaces the fixture's handler, so it has to collect the text itself. Running ticks inside
    // it imitates a message box whose event loop keeps the timer going; a poll that started the
    // open again would bring up another box.
    f.Comms.Serial1.ErrorBox = [&](const QString& text) {
        f.Boxes.append(text);
        // The ticks that arrive while the box is open.
        f.Ticks(5);
        openWhileBoxShown = f.Comms.Serial1.PortOpen();
    };
    f.Comms.BtnOpenComPortClick();
    f.Ticks(1);
    QCOMPARE(f.Boxes, QStringList{QStringLiteral("Baudrate is not valid")});
    QVERIFY(!openWhileBoxShown);
    // The five ticks inside the box did not use up the attempt: the open went on after the box
    // closed and is reported now.
    f.Ticks(1);
    // Opened at the rate it had before.
    QCOMPARE(f.Status(), QStringLiteral("Port open on Com1, at 9600 baud"));
    QCOMPARE(f.Boxes.size(), 1);
}

// Cancelling gives 2, not QDialog's usual 0 for rejection, and Escape and closing the window must
// give the same value as the Cancel button.
void TestCommsDialog::results_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Proceed") << "proceed" << 1 << true;
    QTest::newRow("Cancel") << "cancel" << 2 << false;
    QTest::newRow("Escape") << "escape" << 2 << false;
    QTest::newRow("window closed") << "close" << 2 << false;
}

void TestCommsDialog::results() {
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(bool, saved);
    DialogFixture f;
    // Queued before exec() and run by its event loop, when the dialog is already shown and its
    // timer has been started by the activation.
    QTimer::singleShot(0, &f.Comms, [&] {
        f.Comms.Timer1.stop();
        // Differs from the default 9600, so Proceed has a change to write; with the same rate no
        // file would appear.
        f.Select("BaudRateBox", QStringLiteral("19200"));
        f.Comms.BtnOpenComPortClick();
        f.Ticks(2);
        if (action == QLatin1String("proceed"))
            QTest::mouseClick(f.Find<QPushButton>("BtnOK"), Qt::LeftButton);
        else if (action == QLatin1String("cancel"))
            QTest::mouseClick(f.Find<QPushButton>("BtnCancel"), Qt::LeftButton);
        else if (action == QLatin1String("escape"))
            QTest::keyClick(&f.Comms, Qt::Key_Escape);
        else
            f.Comms.close();
    });
    // A dialog left open would hang the test: end it after a generous while.
    QTimer::singleShot(20000, &f.Comms, [&] { f.Comms.done(99); });
    QCOMPARE(f.Comms.exec(), result);
    QVERIFY(!f.Comms.Timer1.isActive() || !saved);
    QCOMPARE(QFile::exists(f.Comms.ProgramDir + QStringLiteral("comms.txt")), saved);
    // The port stays as the dialog left it.
    QVERIFY(f.Comms.Serial1.PortOpen());
}

void TestCommsDialog::portsShownByDeviceAndIdentity() {
    DialogFixture f;
    PtyPair second;
    // A port may be given as a symbolic link; the list then shows the link and the device it leads
    // to.
    const QString link = f.Dir.filePath(QStringLiteral("COM2-unit"));
    QVERIFY(QFile::link(second.SlavePath(), link));
    qputenv("UPLOAD_COM2", link.toLocal8Bit());
    // No such device has to exist, because the adapter list is faked on the next line and this
    // port is never opened.
    qputenv("UPLOAD_COM3", "/dev/ttyUSB0");
    // Must be in place before the dialog is shown, since the texts checked below are built from
    // this list.
    f.Comms.Ports = FakePorts::Listing({FakePorts::Ftdi()});
    f.Show();
    auto* box = f.Find<QComboBox>("CommPortBox");
    auto* identity = f.Find<QLabel>("PortIdentity");
    // Port 4 is given no variable here and appears as /dev/ttyS3, one less than its number.
    const QStringList expected{
        "1   " + f.Pty.SlavePath() + "   (pseudo-terminal)",
        "2   " + link + " -> " + second.SlavePath() + "   (pseudo-terminal)",
        "3   /dev/ttyUSB0   FT232R USB UART (FTDI, A50285BI)",
        "4   /dev/ttyS3   (nothing found there)",
    };
    for (int i = 0; i < expected.size(); ++i) {
        // The long text sits in a separate role while the item's own text stays the bare number,
        // so opening and saving still work on "1" to "8".
        QCOMPARE(box->itemData(i, PortTextRole).toString(), expected[i]);
        QCOMPARE(box->itemText(i), QString::number(i + 1)); // the number, as before
    }
    QCOMPARE(box->currentText(), QStringLiteral("1"));
    QCOMPARE(identity->text(), "Com1 is " + f.Pty.SlavePath() + "   (pseudo-terminal)");
    f.Select("CommPortBox", QStringLiteral("3"));
    QCOMPARE(identity->text(),
             QStringLiteral("Com3 is /dev/ttyUSB0   FT232R USB UART (FTDI, A50285BI)"));
    // Text that is no port number clears the label, so it does not keep describing the port chosen
    // before.
    f.Select("CommPortBox", QStringLiteral("x"));
    QCOMPARE(identity->text(), QString());

    // The remembered choice is still the number: "2,9600".
    f.Select("CommPortBox", QStringLiteral("2"));
    f.Comms.BtnOpenComPortClick();
    f.Ticks(2);
    QVERIFY(f.ProceedShown());
    f.Comms.BtnOKClick();
    QFile file(f.Comms.ProgramDir + QStringLiteral("comms.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("2,9600\r\n"));
    // Later tests in this process would otherwise see these devices on ports 2 and 3.
    qunsetenv("UPLOAD_COM2");
    qunsetenv("UPLOAD_COM3");
}

void TestCommsDialog::identityFollowsAdaptersComingAndGoing() {
    // Declared before the fixture because the inventory refers to it: the dialog is destroyed
    // first and never asks a list that is gone.
    QList<SerialDeviceRecord> plugged;
    DialogFixture f;
    qputenv("UPLOAD_COM1", "/dev/ttyUSB0");
    // Returns the list as it is at the moment of asking, so changing plugged is enough to plug an
    // adapter in or out.
    f.Comms.Ports = PortInventory([&plugged] { return plugged; });
    f.Show();
    auto* identity = f.Find<QLabel>("PortIdentity");
    auto* box = f.Find<QComboBox>("CommPortBox");
    const QString absent = QStringLiteral("Com1 is /dev/ttyUSB0   (nothing found there)");
    QCOMPARE(identity->text(), absent);
    // Plugged in while the dialog is shown: the poll sees it.
    plugged << FakePorts::Ftdi();
    // Waits for the dialog's own port poll, which runs on a timer other than the one Show stopped.
    // The long limit only matters on failure, as the wait ends once the text fits.
    QTRY_COMPARE_WITH_TIMEOUT(
        identity->text(), QStringLiteral("Com1 is /dev/ttyUSB0   FT232R USB UART (FTDI, A50285BI)"),
        20000);
    // The list entry must follow too, not only the label for the selected port.
    QCOMPARE(box->itemData(0, PortTextRole).toString(),
             QStringLiteral("1   /dev/ttyUSB0   FT232R USB UART (FTDI, A50285BI)"));
    plugged.clear();
    // Unplugging must bring back the very text shown at first.
    QTRY_COMPARE_WITH_TIMEOUT(identity->text(), absent, 20000);
    // Hidden, the dialog no longer looks.
    f.Comms.hide();
    QVERIFY(!f.Comms.PortPoll.isActive());
}

void TestCommsDialog::openFailureNamesTheAdapters_data() {
    QTest::addColumn<QList<SerialDeviceRecord>>("devices");
    QTest::addColumn<QString>("hint");
    QTest::newRow("no adapter") << QList<SerialDeviceRecord>() << "No serial adapter found.";
    // The hint names the variable of the port that was tried, here port 1, together with the
    // adapter's device, so the text can be used as it stands.
    QTest::newRow("one adapter") << QList<SerialDeviceRecord>{FakePorts::Ftdi()}
                                 << "Serial adapters found: /dev/ttyUSB0 (FT232R USB UART). To "
                                    "use it as port 1, set UPLOAD_COM1=/dev/ttyUSB0.";
}

void TestCommsDialog::openFailureNamesTheAdapters() {
    QFETCH(QList<SerialDeviceRecord>, devices);
    QFETCH(QString, hint);
    DialogFixture f;
    // Overrides the fixture's pseudo-terminal with a path that does not exist, so the open fails
    // however many adapters are listed.
    qputenv("UPLOAD_COM1", (f.Dir.path() + QStringLiteral("/ttyMissing")).toLocal8Bit());
    f.Comms.Ports = FakePorts::Listing(devices);
    f.Show();
    f.Comms.BtnOpenComPortClick();
    f.Ticks(21);
    QCOMPARE(f.Status(), QStringLiteral("Port failed to open. Select again."));
    // The system's reason first, then the adapters.
    const QString reason = f.Find<QLabel>("Label7")->toolTip();
    QCOMPARE(reason, f.Comms.Serial1.LastOsError() + ' ' + hint);
    QVERIFY2(reason.contains("ttyMissing) does not exist"), qPrintable(reason));
}

void TestCommsDialog::fastDownloadIsOffAtEachStartAndNotRemembered() {
    DialogFixture f;
    auto* fast = f.Find<QCheckBox>("FastDownloadBox");
    QCOMPARE(fast->text(), QStringLiteral("Fast download"));
    auto* group = f.Find<QGroupBox>("GroupBox2");
    // The geometry checks below need this: a widget's geometry is relative to its parent, so it
    // can be compared with the group's rectangle only if the group is that parent.
    QCOMPARE(fast->parentWidget(), group);
    // Inside the group box, clear of every other control in it.
    QVERIFY(group->rect().contains(fast->geometry()));
    // Direct children only, since anything nested deeper has its geometry in another widget's
    // coordinates.
    for (QWidget* other : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != fast)
            QVERIFY2(!other->geometry().intersects(fast->geometry()),
                     qPrintable(other->objectName()));

    QVERIFY(!fast->isChecked() && !f.Comms.FastDownload());
    // Runs inside exec(), as in results(). The box is ticked before Proceed, and the changed rate
    // makes sure that a file is written.
    QTimer::singleShot(0, &f.Comms, [&] {
        f.Comms.Timer1.stop();
        QTest::mouseClick(fast, Qt::LeftButton);
        f.Select("BaudRateBox", QStringLiteral("19200"));
        f.Comms.BtnOpenComPortClick();
        f.Ticks(2);
        QTest::mouseClick(f.Find<QPushButton>("BtnOK"), Qt::LeftButton);
    });
    QTimer::singleShot(20000, &f.Comms, [&] { f.Comms.done(99); });
    QCOMPARE(f.Comms.exec(), 1);
    // Still readable after the dialog has closed, while the same dialog object lives.
    QVERIFY(f.Comms.FastDownload());

    // "comms.txt" holds its one line, and the next start of the program begins with the box off.
    QFile file(f.Comms.ProgramDir + QStringLiteral("comms.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Trimming removes the final line end, which would otherwise count as a second, empty part.
    QCOMPARE(file.readAll().trimmed().split('\n').size(), 1);
    // A second dialog on the same directory stands for the next start. It is built without the
    // fixture, so its directory and silent reports are set by hand.
    TSerialComms next;
    next.ProgramDir = f.Comms.ProgramDir;
    next.Errors.Show = [](const QString&) {};
    next.show();
    next.Timer1.stop();
    QVERIFY(!next.findChild<QCheckBox*>("FastDownloadBox")->isChecked());
    QVERIFY(!next.FastDownload());
    // Proves that the file was read, so the box is not off merely because nothing was loaded.
    QCOMPARE(next.findChild<QComboBox*>("BaudRateBox")->currentText(), QStringLiteral("19200"));
}

QTEST_MAIN(TestCommsDialog)
#include "tst_comms_dialog.moc"
