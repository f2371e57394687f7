#include "link/scomm2.h"

#include "link/listed_rates.h"

#include "ui_scomm2.h"

#include <QPalette>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QStringList>
#include <QStyle>
#include <limits>
#include <optional>

namespace {
constexpr int OpenTimeoutTicks = 20; // about one second of 50 ms ticks

// The whole number a box holds, or nothing when its text is not one.
std::optional<long long> WholeNumber(const QString& text) {
    bool ok = false;
    const long long value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}
} // namespace

TSerialComms::TSerialComms(QWidget* parent) : QDialog(parent), ui(new Ui::TSerialComms) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont face = font();
    face.setPixelSize(16);
    setFont(face);
    setFixedSize(575, 343);

    // The bitmap buttons' kinds: OK, Cancel and Ignore.
    ui->BtnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BtnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui->BtnAccept->setIcon(style()->standardIcon(QStyle::SP_DialogIgnoreButton));

    // The rate box's items are the listed rates, in BaudIndex order.
    for (const ListedRate& listed : ListedRates)
        ui->BaudRateBox->addItem(QString::number(listed.Rate));

    // The design texts, shown until a remembered choice selects an item.
    ui->CommPortBox->setCurrentIndex(-1);
    ui->CommPortBox->setEditText(QStringLiteral("CommPortBox"));
    ui->BaudRateBox->setCurrentIndex(-1);
    ui->BaudRateBox->setEditText(QStringLiteral("BaudRateBox"));

    Serial1.SetDataBits(d8bit);
    Serial1.SetMessageStartChar('>');
    Serial1.SetMessageEndChar('\n');
    Serial1.SetNotifyErrors(neEvent);
    Serial1.OnRxData = [this](TSerial* Sender) { ReadMessage(Sender); };
    Serial1.OnMessage = [this](TSerial* Sender, const QByteArray& RxMessage) {
        Serial1Message(Sender, RxMessage);
    };

    Timer1.setInterval(50);
    connect(&Timer1, &QTimer::timeout, this, &TSerialComms::Timer1Timer);

    connect(ui->BtnOpenComPort, &QPushButton::clicked, this, &TSerialComms::BtnOpenComPortClick);
    connect(ui->BtnOK, &QPushButton::clicked, this, &TSerialComms::BtnOKClick);
    connect(ui->BtnCancel, &QPushButton::clicked, this, &TSerialComms::reject);
    connect(ui->BtnAccept, &QPushButton::clicked, this, &TSerialComms::BtnAcceptClick);
    SetUpPortList();
}

TSerialComms::~TSerialComms() {
    Timer1.stop();
    PortPoll.stop();
    delete ui;
}

void TSerialComms::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored by the window system is not a new showing.
    if (!event->spontaneous())
        FormActivate();
}

void TSerialComms::FormActivate() {
    move(175, 214);
    ui->Label7->setText(QString());
    ui->Label7->setToolTip(QString());
    QPalette palette = ui->Label1->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    ui->Label1->setPalette(palette);
    ui->BtnOK->hide();
    // An unreadable "comms.txt" is reported; the dialog must still be usable afterwards.
    Errors.Guard([this] { LoadCommsChoice(); });
    ShowPortIdentities();
    PortPoll.start();
    PortOpenStep = 0;
    Timer1.start();
}

void TSerialComms::BtnOpenComPortClick() {
    ui->Label7->setText(QStringLiteral("Opening port..."));
    PortOpenStep = 1;
}

void TSerialComms::Timer1Timer() {
    if (FApplyingSettings)
        return;
    switch (PortOpenStep) {
    case 1: {
        const QScopedValueRollback<bool> guard(FApplyingSettings, true);
        // Moved on before anything that can show a box, so that no later tick repeats this.
        PortOpenStep = 0;
        LastOpen = PortOpenResult::None;
        const QString baudText = ui->BaudRateBox->currentText();
        const QString portText = ui->CommPortBox->currentText();
        const std::optional<long long> baud = WholeNumber(baudText);
        const std::optional<long long> port = WholeNumber(portText);
        if (!baud || !port) {
            // The attempt is abandoned before anything changes.
            ui->Label7->setText(QString());
            LastOpen = PortOpenResult::Abandoned;
            Errors.Report(!baud ? QStringLiteral("'%1' is not a valid baud rate").arg(baudText)
                                : QStringLiteral("'%1' is not a valid port number").arg(portText));
            return;
        }
        // A number beyond what the setting holds is passed as one no port or rate has, rather
        // than cut down to a different but possibly valid one.
        Serial1.SetBaudrate(*baud >= 0 && *baud <= std::numeric_limits<uint16_t>::max()
                                ? static_cast<uint16_t>(*baud)
                                : 0);
        Serial1.SetPort(*port >= 0 && *port <= std::numeric_limits<uint8_t>::max()
                            ? static_cast<uint8_t>(*port)
                            : 0);
        Serial1.SetPortOpen(true);
        OpenTicks = 0;
        PortOpenStep = 2;
        break;
    }
    case 2:
        ++OpenTicks;
        if (Serial1.PortOpen()) {
            ui->Label7->setText(QStringLiteral("Port open on Com%1, at %2 baud")
                                    .arg(Serial1.Port())
                                    .arg(Serial1.Baudrate()));
            ui->Label7->setToolTip(QString());
            ui->BtnOK->show();
            Serial1.FlushRx();
            LastOpen = PortOpenResult::Opened;
            PortOpenStep = 0;
        } else if (OpenTicks >= OpenTimeoutTicks) {
            ui->Label7->setText(QStringLiteral("Port failed to open. Select again."));
            // The operating system's reason (for example missing access to the device), for a
            // technician who has no terminal to look at; after it, where nothing known is behind
            // the port, the serial adapters there are.
            QStringList reason{Serial1.LastOsError(), PortHint()};
            reason.removeAll(QString());
            ui->Label7->setToolTip(reason.join(QLatin1Char(' ')));
            LastOpen = PortOpenResult::Failed;
            PortOpenStep = 0;
        }
        break;
    default:
        break;
    }
}

void TSerialComms::BtnOKClick() {
    setResult(1);
    Timer1.stop();
    // The result is already set: a failed write is reported and the dialog still closes with OK.
    Errors.Guard([this] { SaveCommsChoice(); });
    done(1);
}

bool TSerialComms::FastDownload() const {
    return ui->FastDownloadBox->isChecked();
}

void TSerialComms::BtnAcceptClick() {
    ui->CommProblem->hide();
}

void TSerialComms::reject() {
    done(2);
}
