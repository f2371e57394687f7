// The comms dialog's ports by identity: each number of CommPortBox is shown in its drop-down
// list with the device it stands for and what the system knows of that device, and the chosen
// one in the line PortIdentity.
#include "link/scomm2.h"

#include "ui_scomm2.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHideEvent>
#include <QStyledItemDelegate>

namespace {

constexpr int PollMs = 1500;

// Draws a list item with its port text in place of its item text (the bare number).
class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString text = index.data(PortTextRole).toString();
        if (!text.isEmpty())
            option->text = text;
    }
};

// The port number a box text stands for, or 0.
int PortNumber(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    return ok && port >= 1 && port <= 255 ? port : 0;
}

} // namespace

void TSerialComms::SetUpPortList() {
    ui->CommPortBox->setItemDelegate(new PortItemDelegate(ui->CommPortBox));
    PortPoll.setInterval(PollMs);
    connect(&PortPoll, &QTimer::timeout, this, &TSerialComms::ShowPortIdentities);
    connect(ui->CommPortBox, &QComboBox::currentTextChanged, this,
            &TSerialComms::ShowPortIdentities);
}

void TSerialComms::ShowPortIdentities() {
    Ports.Refresh();
    QComboBox* box = ui->CommPortBox;
    int widest = 0;
    const QFontMetrics metrics(box->view()->font());
    for (int i = 0; i < box->count(); ++i) {
        const int port = PortNumber(box->itemText(i));
        const QString text = port ? Ports.PortText(port) : QString();
        box->setItemData(i, text, PortTextRole);
        widest = qMax(widest, metrics.horizontalAdvance(text));
    }
    // Room for the longest line, its margins and a scroll bar.
    box->view()->setMinimumWidth(widest + 40);

    const int port = PortNumber(box->currentText());
    const QString identity =
        port ? QStringLiteral("Com%1 is %2").arg(port).arg(Ports.DeviceLine(port)) : QString();
    // A long device name (a link in /dev/serial/by-id) is cut in its middle; the whole line is
    // the tooltip.
    QLabel* line = ui->PortIdentity;
    line->setText(QFontMetrics(line->font()).elidedText(identity, Qt::ElideMiddle, line->width()));
    line->setToolTip(identity);
}

QString TSerialComms::PortHint() {
    Ports.Refresh();
    return Ports.HintForUnknownPort(Serial1.Port());
}

void TSerialComms::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        PortPoll.stop();
}
