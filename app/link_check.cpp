// Link check and baud search: the unit is checked at the address and rate chosen, or searched for
// at every rate from 57600 down and given the address; moved to the upload rate when needed.
#include "app/form1.h"
#include "app/label_colour.h"
#include "app/status_line.h"
#include "app/step_engine.h"
#include "link/device_users.h"
#include "link/scomm2.h"
#include "link/short_string.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

namespace {
QString PortLine(const TSerial& port) {
    return QStringLiteral("Port is open on com%1, at %2 baud")
        .arg(port.Port())
        .arg(port.Baudrate());
}
// No unit answered: where nothing known to the system is behind the port, the report names the
// serial adapters there are, one of which is likely the unit's.
QString WithPortHint(const QString& report, TSerialComms& link) {
    const QString hint = link.PortHint();
    return hint.isEmpty() ? report : report + QLatin1Char(' ') + hint;
}
} // namespace

bool StepEngine::FoundInDownload(int16_t SuccessStep) {
    // A unit whose flash download was cut off runs only its boot loader, which takes the query
    // for a block cut short and asks for it again.
    if (ReplyEnd("SEND") == 0)
        return false;
    SerialComms().ReplyBuffer.clear();
    FExchangeOpen = false;
    UnitInDownload = true;
    StepNo = SuccessStep;
    return true;
}

// A program that holds the device open without its lock would take the unit's replies or upset
// the line during the upload: it is named while the technician can still close it.
void StepEngine::ShowOtherPrograms() {
    TSerialComms& link = SerialComms();
    const QString port = QStringLiteral("COM%1").arg(link.Serial1.Port());
    const QList<DeviceUser> users = OtherUsersOf(CommLayer::DevicePath(port));
    if (users.isEmpty())
        return;
    QStringList lines{ui.Label14->text(), QStringLiteral("%1 is open in another program: %2")
                                              .arg(DescribePort(port), DeviceUsersText(users))};
    lines.removeAll(QString());
    ui.Label14->setText(lines.join(QLatin1Char(' ')));
    FitStatusLine(ui.Label14, LinkStatusRoom);
}

bool StepEngine::LinkCheckStep() {
    TSerialComms& link = SerialComms();
    QComboBox* baudBox = link.ui->BaudRateBox;
    switch (StepNo) {
    case 10: {
        ui.AddrCheckBox->setVisible(true);
        ui.OpeningBox->setVisible(false);
        ui.Label8->clear();
        ui.Label14->clear();
        // The box is editable: a rate typed over the selected item leaves the item selected,
        // while the port was opened at what was typed. The rate the port runs at decides; one
        // the unit has no code for is replaced by 9600, so that every later step has a rate
        // of the table, and the box is made to show the item of that rate.
        UploadBaudIndex = ListedBaudIndex(link.Serial1.Baudrate());
        const bool unlisted = UploadBaudIndex < 0;
        if (unlisted)
            UploadBaudIndex = 3;
        baudBox->setCurrentIndex(UploadBaudIndex);
        baudBox->setEditText(baudBox->itemText(UploadBaudIndex));
        if (unlisted) {
            ui.Label14->setText(QStringLiteral("The unit has no rate code for %1 baud: "
                                               "the port is now at 9600 baud.")
                                    .arg(link.Serial1.Baudrate()));
            ReplyTimeout = SetCommsPort(UploadBaudIndex);
        }
        ui.Label12->setText(PortLine(link.Serial1));
        ShowOtherPrograms();
        Stop(EngineEnding::AddressPanelShown);
        return true;
    }
    case 16:
        UnitInDownload = false;
        SendAndAdvance(DevAddr(), "RET?");
        return true;
    case 17:
        WaitDescription = QStringLiteral("on address %1 at %2 baud. Select again.")
                              .arg(ui.DevAddr->text())
                              .arg(link.Serial1.Baudrate());
        if (FoundInDownload(35))
            return true;
        ReplyLine = AwaitReply("RET=", 98, 35);
        if (StepNo == 98)
            WaitDescription = WithPortHint(WaitDescription, link);
        return true;
    case 20:
        --SearchBaudIndex;
        ReplyTimeout = SetCommsPort(SearchBaudIndex);
        link.OpenTicks = 0;
        ui.Label14->setText(QStringLiteral("Waiting for the unit to respond at %1 baud...")
                                .arg(link.Serial1.Baudrate()));
        StepNo = 21;
        return true;
    case 21:
        ++link.OpenTicks;
        if (link.Serial1.PortOpen()) {
            StepNo = 923;
        } else if (link.OpenTicks >= 20) {
            ui.Label14->setText(QStringLiteral("Port failed to open. Select again."));
            Stop(EngineEnding::LinkCheckFailed, ui.Label14->text());
        }
        return true;
    case 923:
        SendAndAdvance("0000", "SPA=" + DevAddr());
        // No reply is awaited: a lost line in the pause that follows sends nothing again.
        FExchangeOpen = false;
        return true;
    case 924:
    case 925:
    case 926:
    case 927:
        ++StepNo;
        return true;
    case 928:
        UnitInDownload = false;
        SendAndAdvance(DevAddr(), "RET?");
        return true;
    case 929:
        // A boot loader runs the download at its own rate, which this one is: it stays.
        if (FoundInDownload(35)) {
            StartBaudIndex = UploadBaudIndex = SearchBaudIndex;
            return true;
        }
        ReplyLine = AwaitReply("RET=", 26, 27);
        return true;
    case 26:
        if (SearchBaudIndex > 0) {
            StepNo = 20;
        } else {
            ui.Label14->setText(WithPortHint(
                QStringLiteral("No response at any of baud rates. Check system setup."), link));
            FitStatusLine(ui.Label14, LinkStatusRoom);
            Stop(EngineEnding::LinkCheckFailed, ui.Label14->text());
        }
        return true;
    case 27:
        StartBaudIndex = SearchBaudIndex;
        if (UploadBaudIndex == SearchBaudIndex)
            StepNo = 35;
        else
            SendAndAdvance(DevAddr(), "SBR=" + BaudCodeText(UploadBaudIndex));
        return true;
    case 28:
        WaitDescription = QStringLiteral("after changing baud rate");
        ReplyLine = AwaitReply("SBR", 98, 30);
        return true;
    case 30:
        if (ReplyLine.contains("SBR?")) {
            baudBox->setCurrentIndex(UploadBaudIndex);
            ui.Label14->setText(QStringLiteral("The MERO/KOVI is unable to operate at ") +
                                baudBox->currentText() + QStringLiteral(" baud. Click on <Close>"));
            Stop(EngineEnding::LinkCheckFailed, ui.Label14->text());
        } else {
            ReplyTimeout = SetCommsPort(UploadBaudIndex);
            WaitTicks = 0;
            StepNo = 31;
        }
        return true;
    case 31:
        ++WaitTicks;
        if (WaitTicks >= ReplyTimeout)
            StepNo = 32;
        return true;
    case 32:
        SendAndAdvance(DevAddr(), "RET?");
        return true;
    case 33:
        ReplyLine = AwaitReply("RET=", 34, 35);
        return true;
    case 34:
        ui.Label14->setText(QStringLiteral("Timed out waiting for RET after changing baud rate"));
        Stop(EngineEnding::LinkCheckFailed, ui.Label14->text());
        return true;
    case 35:
        OldVersion = UnitInDownload ? QByteArray("----") : ShortString::Copy(ReplyLine, 27, 4);
        ui.Label12->setText(PortLine(link.Serial1));
        SetFontColour(ui.Label8, ColourBlack);
        ui.Label8->setText(
            QStringLiteral("KOVI/MERO on address: ") + ui.DevAddr->text() +
            (UnitInDownload
                 ? QStringLiteral(", in its flash download (no firmware running)")
                 : QStringLiteral(", software version ") + QString::fromLatin1(OldVersion)));
        Form1.HelpContextNo = 5;
        ui.ChFnBox->setVisible(true);
        ui.Label7->clear();
        Stop(EngineEnding::UnitFound);
        return true;
    default:
        return false;
    }
}
