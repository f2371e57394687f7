#include "support/window_driver.h"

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
#include <QtTest>

namespace {
constexpr int ShortWaitMs = 10000; // a few ticks of work, with room for a loaded machine
constexpr int DialogShowMs = 10000;
} // namespace

WindowDriver::WindowDriver(Program& program, const QString& programDir) : P(program) {
    P.SerialComms.Errors.Show = [this](const QString& message) { Boxes << message; };
    P.SerialComms.Serial1.ErrorBox = [this](const QString& message) { Boxes << message; };
    P.Form1.show();
    if (!QTest::qWaitForWindowExposed(&P.Form1))
        Fail(QStringLiteral("the main window was not shown"));
    P.SerialComms.ProgramDir = programDir.endsWith('/') ? programDir : programDir + '/';
}

QString WindowDriver::Text(const char* mainLabel) const {
    return Main<QLabel>(mainLabel)->text();
}

bool WindowDriver::Fail(const QString& message) {
    if (Failure.isEmpty())
        Failure = message;
    return false;
}

QString WindowDriver::Situation() const {
    QString text = QStringLiteral("step %1; Label14 \"%2\"; Label2 \"%3\"; Label7 \"%4\"")
                       .arg(P.Form1.Engine.StepNo)
                       .arg(Text("Label14"), Text("Label2"), Text("Label7"));
    if (!Boxes.isEmpty())
        text += QStringLiteral("; error boxes: ") + Boxes.join(QStringLiteral(" | "));
    return text;
}

bool WindowDriver::Click(QAbstractButton* button) {
    if (!button->isVisible() || !button->isEnabled())
        return Fail(QStringLiteral("button %1 (\"%2\") cannot be clicked: %3")
                        .arg(button->objectName(), button->text(), Situation()));
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool WindowDriver::WaitFor(const std::function<bool()>& done, int ms, const QString& what) {
    if (QTest::qWaitFor(done, ms))
        return true;
    return Fail(QStringLiteral("waited %1 s for %2; %3").arg(ms / 1000).arg(what, Situation()));
}

bool WindowDriver::AnswerModal(QDialog* dialog, const std::function<bool()>& open,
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
        if (!answered && dialog->isVisible())
            dialog->reject();
    });
    poll.start();
    const bool opened = open();
    poll.stop();
    if (!opened)
        return false;
    if (!shown)
        return Fail(QStringLiteral("%1 was not shown; %2").arg(what, Situation()));
    if (!answered)
        return Fail(QStringLiteral("%1 could not be answered; %2").arg(what, Situation()));
    return WaitFor([dialog] { return !dialog->isVisible(); }, DialogShowMs,
                   what + QStringLiteral(" to close"));
}

bool WindowDriver::OpenPortAndProceed(int port, int baud) {
    auto* portBox = Comms<QComboBox>("CommPortBox");
    auto* baudBox = Comms<QComboBox>("BaudRateBox");
    const int portItem = portBox->findText(QString::number(port));
    const int baudItem = baudBox->findText(QString::number(baud));
    if (portItem < 0 || baudItem < 0)
        return Fail(
            QStringLiteral("the comms dialog offers no port %1 or rate %2").arg(port).arg(baud));
    portBox->setCurrentIndex(portItem);
    baudBox->setCurrentIndex(baudItem);
    if (!Click(Comms<QAbstractButton>("BtnOpenComPort")))
        return false;
    auto* proceed = Comms<QAbstractButton>("BtnOK");
    auto* status = Comms<QLabel>("Label7");
    if (!QTest::qWaitFor([proceed] { return proceed->isVisible(); }, ShortWaitMs))
        return Fail(QStringLiteral("the comms dialog did not offer Proceed; it says \"%1\" (%2)")
                        .arg(status->text(), status->toolTip()));
    const QString expected = QStringLiteral("Port open on Com%1, at %2 baud").arg(port).arg(baud);
    if (status->text() != expected)
        return Fail(QStringLiteral("the comms dialog says \"%1\", not \"%2\"")
                        .arg(status->text(), expected));
    return Click(proceed);
}

bool WindowDriver::StartToAddressPanel(int port, int baud) {
    const auto comms = [this, port, baud] { return OpenPortAndProceed(port, baud); };
    if (QFileInfo::exists(QStringLiteral("MEROCONF.TXT"))) {
        if (!AnswerModal(
                &P.SerialComms, [this] { return ClickMain("BtnChRestore"); }, comms,
                QStringLiteral("the comms dialog")))
            return false;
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
        if (!Main("GroupBox7")->isVisible())
            return Fail(QStringLiteral("no default-data notice after the list was not found"));
        const QString notice =
            QStringLiteral("Problem reading data file MEROCONF.TXT  Will use default data");
        if (Text("Label23") != notice)
            return Fail(QStringLiteral("the notice says \"%1\"").arg(Text("Label23")));
        if (!AnswerModal(
                &P.SerialComms, [this] { return ClickMain("BtnOKdefaultData"); }, comms,
                QStringLiteral("the comms dialog")))
            return false;
    }
    return WaitFor([this] { return Main("AddrCheckBox")->isVisible(); }, ShortWaitMs,
                   QStringLiteral("the address panel"));
}

bool WindowDriver::EnterAddress(const QString& address) {
    auto* edit = Main<QLineEdit>("DevAddr");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, address);
    if (!ClickMain("BtnEnterAddr"))
        return false;
    if (Text("Label8") != QStringLiteral("Address OK. Click on a button below or re-edit address"))
        return Fail(QStringLiteral("address %1 not taken: \"%2\"").arg(address, Text("Label8")));
    return true;
}

bool WindowDriver::UseAddressAbove(int ms) {
    return ClickMain("BtnDefAddr") &&
           WaitFor([this] { return Main("ChFnBox")->isVisible(); }, ms,
                   QStringLiteral("the unit to answer at the address above"));
}

bool WindowDriver::Search(int ms) {
    return ClickMain("BtnOverrideAddr") &&
           WaitFor([this] { return Main("ChFnBox")->isVisible(); }, ms,
                   QStringLiteral("the search to find the unit"));
}

bool WindowDriver::ChooseFile(const QString& fileName) {
    const auto pick = [this, fileName] {
        auto* list = Chooser<QListWidget>("FileListBox1");
        const QList<QListWidgetItem*> items = list->findItems(fileName, Qt::MatchExactly);
        if (items.isEmpty())
            return Fail(QStringLiteral("the chooser does not list %1").arg(fileName));
        list->scrollToItem(items.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(items.first()).center());
        if (Chooser<QLineEdit>("FileNameBox")->text() != fileName)
            return Fail(QStringLiteral("clicking %1 in the list did not name it").arg(fileName));
        return Click(Chooser<QAbstractButton>("BtnOK"));
    };
    if (!AnswerModal(
            &P.Form2, [this] { return ClickMain("BtnChooseFN"); }, pick,
            QStringLiteral("the file chooser")))
        return false;
    return WaitFor([this] { return Main("RunBox")->isVisible(); }, ShortWaitMs,
                   QStringLiteral("the run panel after the file check"));
}

bool WindowDriver::StartUpload() {
    return ClickMain("BtnStartRun");
}

bool WindowDriver::WaitForEnd(int ms) {
    return WaitFor([this] { return P.Form1.Engine.StepNo == 0; }, ms,
                   QStringLiteral("the upload to end"));
}

bool WindowDriver::Completed() const {
    return Text("Label10") == QStringLiteral("Program complete, click on <Close> button");
}
