// The buttons that move the technician through the wizard, and the address entry. Each does a
// little on the spot and hands all talk with the unit to the step engine by setting its step.
#include "app/form1.h"
#include "app/label_colour.h"
#include "app/status_line.h"
#include "files/choose_fn.h"
#include "link/scomm2.h"
#include "ui_choose_fn.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

// Drops up to five leading spaces, then pads with zeros on the left or cuts to the last four
// characters: " 12" becomes "12", then "000012", then "0012". Empty text gives "0000" and "12345"
// gives "2345". The result always has four characters, but they need not be digits.
QString NormaliseAddress(const QString& text) {
    QString address = text;
    for (int pass = 0; pass < 5; ++pass)
        if (address.startsWith(QLatin1Char(' ')))
            address = address.mid(1, 5);
    if (address.size() != 4)
        address = (QStringLiteral("0000") + address).right(4);
    return address;
}

bool IsAcceptableAddress(const QString& address) {
    if (address.size() != 4)
        return false;
    // Compared with '0' and '9' directly, because QChar::isDigit would also let through the digits
    // of other scripts.
    for (const QChar c : address)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

void TForm1::BtnChRestoreClick() {
    SerialComms->Errors.Guard([this] {
        if (ReadConfigStrFile())
            MakeCommsChoices();
        else
            ui->GroupBox7->setVisible(true);
    });
}

void TForm1::BtnOKdefaultDataClick() {
    MakeCommsChoices();
}

// exec() blocks until the dialog closes and gives 1 when it is accepted. The step is set before
// the timer starts, so the first tick that follows finds step 10. After a cancel the engine and
// the timer are left as they were, and HelpContextNo stays at 1.
void TForm1::MakeCommsChoices() {
    HelpContextNo = 1;
    if (SerialComms->exec() == 1) {
        Engine.StepNo = 10;
        Timer1.start();
        HelpContextNo = 4;
    }
}

void TForm1::DevAddrChange() {
    ui->Label14->clear();
    FitStatusLine(ui->Label14, LinkStatusRoom);
    SetFontColour(ui->Label8, ColourBlue);
    ui->Label8->setText(
        QStringLiteral("Edit the address. Click on <Enter Address> button when done"));
    ui->BtnEnterAddr->setVisible(true);
    ui->GroupBox1->setVisible(false);
    ui->GroupBox3->setVisible(false);
}

void TForm1::BtnEnterAddrClick() {
    const QString address = NormaliseAddress(ui->DevAddr->text());
    // Written back so the technician sees the normalised address (DevAddrChange follows).
    if (address != ui->DevAddr->text())
        ui->DevAddr->setText(address);
    // What follows must come after the write-back: DevAddrChange shows the button and hides both
    // groups, and would undo these settings if it ran later. The address has four characters by
    // now, so a refusal here can only mean a character that is not a digit.
    if (IsAcceptableAddress(address)) {
        ui->Label8->setText(
            QStringLiteral("Address OK. Click on a button below or re-edit address"));
        ui->BtnEnterAddr->setVisible(false);
        ui->GroupBox1->setVisible(true);
        ui->GroupBox3->setVisible(true);
    } else {
        ui->Label8->setText(QStringLiteral("Address contains non-numeric characters. Re-do"));
    }
}

void TForm1::BtnDefAddrClick() {
    ui->Label14->setText(QStringLiteral("Checking the KOVI/MERO for successful communication..."));
    FitStatusLine(ui->Label14, LinkStatusRoom);
    Engine.StartBaudIndex = static_cast<int16_t>(SerialComms->ui->BaudRateBox->currentIndex());
    Engine.StepNo = 16;
}

void TForm1::BtnOverrideAddrClick() {
    ui->Label8->clear();
    ui->Label12->clear();
    ui->Label14->setText(QStringLiteral("Testing the KOVI/MERO over all baud rates..."));
    FitStatusLine(ui->Label14, LinkStatusRoom);
    Engine.SearchBaudIndex = static_cast<int16_t>(SerialComms->ui->BaudRateBox->maxVisibleItems());
    Engine.StepNo = 20;
}

void TForm1::BtnChooseFNClick() {
    ui->Label7->clear();
    Form2->SetFilter(QStringLiteral("Upload file (*.h86)|*.h86|All files    (*.*)|*.* "));
    // Only an accepted dialog moves the engine on; after a cancel StepNo is unchanged, though
    // Label7 is already cleared.
    if (Form2->exec() == 1)
        Engine.StepNo = 41;
}

void TForm1::BtnStartRunClick() {
    OfferEarlierBackup();
    // Hidden at once so that a second click cannot set step 100 again during the run.
    ui->BtnStartRun->setVisible(false);
    ui->Label10->setVisible(true);
    SetFontColour(ui->Label15, ColourBlack);
    Engine.StepNo = 100;
}
