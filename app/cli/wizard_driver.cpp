/*
 * Works the program's own widgets with sent clicks and keys, from the first button to the end of
 * an upload, and judges the steps by what the window then shows. The steps build on one another:
 * address panel, address entered, unit found, file chosen, run started, end awaited. A step that
 * does not go as expected returns false, with the reason passed through Fail into Failure. Modal
 * dialogs go through AnswerModal, because the click that opens one does not return until it has
 * closed. Error messages and questions reach the handlers set in the constructor and collect in
 * Boxes and Questions.
 */
#include "app/cli/wizard_driver.h"

#include "app/cli/user_input.h"
#include "ui_choose_fn.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWindow>

namespace {
constexpr int ShortWaitMs = 10000; // a few ticks of work, with room for a loaded machine
constexpr int DialogShowMs = 10000;
} // namespace

WizardDriver::WizardDriver(Program& program) : P(program) {
    const auto box = [this](const QString& message) {
        Boxes << message;
        if (OnBox)
            OnBox(message);
    };
    P.SerialComms.Errors.Show = box;
    P.SerialComms.Serial1.ErrorBox = box;
    // Answer is read when the question comes, not here, so a value set later still counts.
    P.Form1.Ask = [this](const QString& question) {
        Questions << question;
        return Answer;
    };
}

bool WizardDriver::ShowWindow() {
    P.Form1.show();
    // show() can return before the window is on the screen, and windowHandle() is null until the
    // native window exists, so both are tested.
    return WaitFor([this] { return P.Form1.windowHandle() && P.Form1.windowHandle()->isExposed(); },
                   DialogShowMs, QStringLiteral("the main window to be shown"));
}

QString WizardDriver::Text(const char* mainLabel) const {
    return Main<QLabel>(mainLabel)->text();
}

bool WizardDriver::Fail(const QString& message) {
    // The first message wins: it is nearest the cause, and what the callers report on their way
    // out would only hide it. Nothing here empties Failure, so a message from an earlier step
    // stays.
    if (Failure.isEmpty())
        Failure = message;
    return false;
}

QString WizardDriver::Situation() const {
    QString text = QStringLiteral("step %1; Label14 \"%2\"; Label2 \"%3\"; Label7 \"%4\"")
                       .arg(P.Form1.Engine.StepNo)
                       .arg(Text("Label14"), Text("Label2"), Text("Label7"));
    if (!Boxes.isEmpty())
        text += QStringLiteral("; error boxes: ") + Boxes.join(QStringLiteral(" | "));
    return text;
}

bool WizardDriver::Click(QAbstractButton* button) {
    // A hidden or disabled button is refused here, as a technician could not press it either. True
    // means that the click was delivered, not that it had the effect wanted.
    if (!button->isVisible() || !button->isEnabled())
        return Fail(QStringLiteral("button %1 (\"%2\") cannot be clicked: %3")
                        .arg(button->objectName(), button->text(), Situation()));
    UserInput::Click(button);
    return true;
}

bool WizardDriver::WaitFor(const std::function<bool()>& done, int ms, const QString& what) {
    if (UserInput::WaitUntil(done, ms))
        return true;
    return Fail(QStringLiteral("waited %1 s for %2; %3").arg(ms / 1000).arg(what, Situation()));
}

// `open` makes the click that shows the dialog and stays inside the dialog's event loop until it
// closes. The timer must therefore be running before `open` is called: it fires within that loop,
// and `script` answers the dialog from there. The script runs at most once, and only while this
// dialog is the active modal one.
bool WizardDriver::AnswerModal(QDialog* dialog, const std::function<bool()>& open,
                               const std::function<bool()>& script, const QString& what) {
    bool shown = false;
    bool answered = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialog->isVisible() || QApplication::activeModalWidget() != dialog)
            return;
        // Stopped first: the script's own waits run this loop again.
        poll.stop();
        shown = true;
        answered = script();
        // Left open, the dialog would keep `open` from ever returning.
        if (!answered && dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    const bool opened = open();
    // Still running if the dialog never came up; `open` has returned, so there is nothing left to
    // answer.
    poll.stop();
    if (!opened)
        return false;
    if (!shown)
        return Fail(QStringLiteral("%1 was not shown; %2").arg(what, Situation()));
    // Recorded only if the script gave no reason of its own, since Fail keeps the earlier message.
    if (!answered)
        return Fail(QStringLiteral("%1 could not be answered; %2").arg(what, Situation()));
    return WaitFor([dialog] { return !dialog->isVisible(); }, DialogShowMs,
                   what + QStringLiteral(" to close"));
}

bool WizardDriver::OpenPortAndProceed(int port, int baud) {
    auto* portBox = Comms<QComboBox>("CommPortBox");
    auto* baudBox = Comms<QComboBox>("BaudRateBox");
    // A port or rate of 0 or less leaves the dialog's own choice. With port 3 and baud 0, baudItem
    // is 0 and passes the test, but the rate box is not touched. Both are looked up before either
    // is set, so a value not on offer changes nothing.
    if (port > 0 || baud > 0) {
        const int portItem = port > 0 ? portBox->findText(QString::number(port)) : 0;
        const int baudItem = baud > 0 ? baudBox->findText(QString::number(baud)) : 0;
        if (portItem < 0 || baudItem < 0)
            return Fail(QStringLiteral("the comms dialog offers no port %1 or rate %2")
                            .arg(port)
                            .arg(baud));
        if (port > 0)
            portBox->setCurrentIndex(portItem);
        if (baud > 0)
            baudBox->setCurrentIndex(baudItem);
    }
    auto* fast = Comms<QAbstractButton>("FastDownloadBox");
    // Clicked only when unchecked, as a click on a checked box would clear it. Without
    // FastDownload the box is left as it stands.
    if (FastDownload && !fast->isChecked() && (!Click(fast) || !fast->isChecked()))
        return Fail(QStringLiteral("the \"Fast download\" box did not take the click"));
    // Taken before the click, so that the status line is compared with what was asked for.
    const QString portText = portBox->currentText();
    const QString baudText = baudBox->currentText();
    if (BeforeOpenPort)
        BeforeOpenPort(portText);
    if (!Click(Comms<QAbstractButton>("BtnOpenComPort")))
        return false;
    auto* proceed = Comms<QAbstractButton>("BtnOK");
    auto* status = Comms<QLabel>("Label7");
    // The dialog's poll ends either way: Proceed offered, or the port given up.
    WaitFor([this, proceed] { return proceed->isVisible() || P.SerialComms.PortOpenStep == 0; },
            ShortWaitMs, QStringLiteral("the comms dialog to open the port"));
    // The wait's result is not used, since Proceed being visible decides. After a time-out Failure
    // already holds the wait's message; if the port was given up, the dialog's own text is
    // recorded here.
    if (!proceed->isVisible())
        return Fail(QStringLiteral("the comms dialog did not offer Proceed; it says \"%1\" (%2)")
                        .arg(status->text(), status->toolTip()));
    // The whole line must match: port 3 at 9600 needs "Port open on Com3, at 9600 baud".
    const QString expected =
        QStringLiteral("Port open on Com%1, at %2 baud").arg(portText, baudText);
    if (status->text() != expected)
        return Fail(QStringLiteral("the comms dialog says \"%1\", not \"%2\"")
                        .arg(status->text(), expected));
    return Click(proceed);
}

bool WizardDriver::AcknowledgeDefaultData() {
    const QString notice =
        QStringLiteral("Problem reading data file MEROCONF.TXT  Will use default data");
    if (Text("Label23") != notice)
        return Fail(QStringLiteral("the notice says \"%1\"").arg(Text("Label23")));
    return ClickMain("BtnOKdefaultData");
}

// Two modal dialogs may follow one another here, the list chooser and then the comms dialog, and
// each needs its own AnswerModal. `open` is whatever click is left to bring up the comms dialog.
// MEROCONF.TXT is looked for in the current directory, so the branch taken depends on where the
// program runs.
bool WizardDriver::StartToAddressPanel(int port, int baud) {
    const auto comms = [this, port, baud] { return OpenPortAndProceed(port, baud); };
    std::function<bool()> open;
    if (QFileInfo::exists(QStringLiteral("MEROCONF.TXT"))) {
        // A list file that cannot be used shows the default-data notice, as a missing one does.
        open = [this] {
            // If this click brings up the comms dialog itself, it returns only after that dialog
            // has closed. The notice is then not visible and nothing more is clicked.
            if (!ClickMain("BtnChRestore"))
                return false;
            return !Main("GroupBox7")->isVisible() || AcknowledgeDefaultData();
        };
    } else {
        // The chooser offers the list file by name; the technician has none and cancels.
        const auto cancel = [this] {
            if (Chooser<QLineEdit>("FileNameBox")->text() != QStringLiteral("MEROCONF.TXT"))
                return Fail(QStringLiteral("the list chooser does not offer MEROCONF.TXT"));
            return Click(Chooser<QAbstractButton>("BtnCancel"));
        };
        if (!AnswerModal(
                &P.Form2, [this] { return ClickMain("BtnChRestore"); }, cancel,
                QStringLiteral("the chooser for the configuration list")))
            return false;
        // Checked before `open` is set, because its button is the one that leads on to the comms
        // dialog.
        if (!Main("GroupBox7")->isVisible())
            return Fail(QStringLiteral("no default-data notice after the list was not found"));
        open = [this] { return AcknowledgeDefaultData(); };
    }
    if (!AnswerModal(&P.SerialComms, open, comms, QStringLiteral("the comms dialog")))
        return false;
    return WaitFor([this] { return Main("AddrCheckBox")->isVisible(); }, ShortWaitMs,
                   QStringLiteral("the address panel"));
}

bool WizardDriver::EnterAddress(const QString& address) {
    auto* edit = Main<QLineEdit>("DevAddr");
    edit->setFocus();
    // With the old text selected, the first key typed replaces it instead of adding to it.
    edit->selectAll();
    UserInput::Type(edit, address);
    if (!ClickMain("BtnEnterAddr"))
        return false;
    // The label's exact text is the sign that the address was taken; any other text is reported as
    // the refusal.
    if (Text("Label8") != QStringLiteral("Address OK. Click on a button below or re-edit address"))
        return Fail(QStringLiteral("address %1 not taken: \"%2\"").arg(address, Text("Label8")));
    return true;
}

bool WizardDriver::UseAddressAbove(int ms) {
    // The file panel's box becoming visible counts as the unit found, here and in Search; the
    // caller sets how long that may take.
    return ClickMain("BtnDefAddr") &&
           WaitFor([this] { return Main("ChFnBox")->isVisible(); }, ms,
                   QStringLiteral("the unit to answer at the address above"));
}

bool WizardDriver::Search(int ms) {
    return ClickMain("BtnOverrideAddr") &&
           WaitFor([this] { return Main("ChFnBox")->isVisible(); }, ms,
                   QStringLiteral("the search to find the unit"));
}

bool WizardDriver::ClickListedFile(const QString& fileName) {
    auto* list = Chooser<QListWidget>("FileListBox1");
    const QList<QListWidgetItem*> items = list->findItems(fileName, Qt::MatchExactly);
    if (items.isEmpty())
        return Fail(QStringLiteral("the chooser does not list %1").arg(fileName));
    // Scrolled first, because visualItemRect gives a place in the viewport, and a row out of view
    // would lie outside it. The click goes to the viewport, which is where an item view takes its
    // mouse events.
    list->scrollToItem(items.first());
    UserInput::Click(list->viewport(), list->visualItemRect(items.first()).center());
    // Confirms that the click hit the right row before OK accepts the name.
    if (Chooser<QLineEdit>("FileNameBox")->text() != fileName)
        return Fail(QStringLiteral("clicking %1 in the list did not name it").arg(fileName));
    return Click(Chooser<QAbstractButton>("BtnOK"));
}

bool WizardDriver::AnswerChooser(const std::function<bool()>& pick) {
    return AnswerModal(
        &P.Form2, [this] { return ClickMain("BtnChooseFN"); }, pick,
        QStringLiteral("the file chooser"));
}

bool WizardDriver::ChooseFile(const QString& fileName) {
    if (!AnswerChooser([this, fileName] { return ClickListedFile(fileName); }))
        return false;
    // The chooser closing is not enough: the file counts as accepted once the run panel shows.
    return WaitFor([this] { return Main("RunBox")->isVisible(); }, ShortWaitMs,
                   QStringLiteral("the run panel after the file check"));
}

// Unlike ChooseFile, takes a name that is not listed and returns once the chooser has closed,
// without waiting for the run panel. What the program makes of the file is left to the caller.
bool WizardDriver::NameFile(const QString& fileName) {
    return AnswerChooser([this, fileName] {
        auto* list = Chooser<QListWidget>("FileListBox1");
        if (!list->findItems(fileName, Qt::MatchExactly).isEmpty())
            return ClickListedFile(fileName);
        auto* box = Chooser<QLineEdit>("FileNameBox");
        box->setFocus();
        box->selectAll();
        UserInput::Type(box, fileName);
        // An edit may refuse or alter keys, so the text is read back before OK.
        if (box->text() != fileName)
            return Fail(QStringLiteral("typing %1 into the file name box gave \"%2\"")
                            .arg(fileName, box->text()));
        return Click(Chooser<QAbstractButton>("BtnOK"));
    });
}

bool WizardDriver::StartUpload() {
    return ClickMain("BtnStartRun");
}

bool WizardDriver::WaitForEnd(int ms) {
    // Step 0 is reached however the run ended, so true here does not mean success; Completed tells
    // that.
    return WaitFor([this] { return P.Form1.Engine.StepNo == 0; }, ms,
                   QStringLiteral("the upload to end"));
}

bool WizardDriver::Completed() const {
    return P.Form1.Engine.Outcome.Ending == EngineEnding::Complete;
}
