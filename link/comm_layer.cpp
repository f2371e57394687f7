#include "link/comm_layer.h"

#include "link/device_lock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <algorithm>

struct CommLayer::Device {
    int Id = 0;
    QString Path;
    uint16_t TxQueueSize = 0;
    std::unique_ptr<QSerialPort> Port;
    uint16_t Mask = 0;
    uint16_t Events = 0;
    QPointer<QObject> Window;
    bool LineLost = false;
    QString LossReason;
    QByteArray Salvaged; // what had been received when the line was lost, still to be read
};

QEvent::Type CommNotifyEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CommLayer::CommLayer(QObject* parent) : QObject(parent), FLock(std::make_unique<DeviceLock>()) {}

CommLayer::~CommLayer() = default;

CommLayer::Device* CommLayer::Find(int id) const {
    const auto it = FDevices.find(id);
    return it == FDevices.end() ? nullptr : it->second.get();
}

// Identifiers go round 0..255 (the control block holds 8 bits of them) and skip those in use,
// so that a reopened port gets a new one and notifications of the old device are told apart.
int CommLayer::FreeId() const {
    for (int tries = 0; tries < 256; ++tries) {
        const int id = (FNextId + tries) % 256;
        if (!FDevices.count(id))
            return id;
    }
    return -1;
}

static int OpenErrorCode(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return IE_BADID;
    case QSerialPort::PermissionError: // no permission, or locked by another program
    case QSerialPort::OpenError:       // already open
        return IE_OPEN;
    default: // not a terminal device, or some other failure of the hardware
        return IE_HARDWARE;
    }
}

int CommLayer::OpenComm(const QString& name, uint16_t rxQueueSize, uint16_t txQueueSize) {
    const QString path = DevicePath(name);
    for (const auto& [id, device] : FDevices) {
        if (device->Path == path && !device->LineLost) {
            FLastOsError = QStringLiteral("%1 is already open.").arg(path);
            return IE_OPEN;
        }
    }
    const int id = FreeId();
    if (id < 0) {
        FLastOsError = DescribeOpenFailure(name, path, IE_MEMORY, QString());
        return IE_MEMORY;
    }

    std::unique_ptr<Device> device = TakeParked(path);
    if (!device) {
        device = std::make_unique<Device>();
        device->Port = std::make_unique<QSerialPort>(this);
        device->Port->setPortName(path);
        // Held from before (the same device closed and opened again) or taken now; a lock
        // taken for an open that fails is given up again.
        const bool held = FLock->Covers(path);
        if (!held && !FLock->Take(path)) {
            FLastOsReason = QStringLiteral("the device is in use by another program");
            FLastOsError = DescribeOpenFailure(name, path, IE_OPEN, QString());
            return IE_OPEN;
        }
        if (!device->Port->open(QIODevice::ReadWrite)) {
            if (!held)
                FLock->Release();
            const int code = OpenErrorCode(device->Port->error());
            FLastOsReason = device->Port->errorString();
            FLastOsError = DescribeOpenFailure(name, path, code, FLastOsReason);
            return code;
        }
    }
    device->Id = id;
    device->Path = path;
    device->TxQueueSize = txQueueSize;
    // The receive queue bounds what is taken from the device ahead of the reader; the rest
    // waits in the device itself (0 means no bound).
    device->Port->setReadBufferSize(rxQueueSize);
    FLastOsError.clear();
    FLastOsReason.clear();
    FLastOpenedPath = path;
    Connect(*device);
    FDevices[id] = std::move(device);
    FNextId = (id + 1) % 256;
    return id;
}

void CommLayer::Connect(Device& device) {
    QSerialPort* port = device.Port.get();
    Device* d = &device;
    connect(port, &QSerialPort::readyRead, this, [this, d] {
        if (!d->LineLost)
            Record(*d, EV_RXCHAR, FInCall ? Delivery::Posted : Delivery::AtOnce);
    });
    // A write finishes from the event loop, or inside a call of the caller (a flush), which must
    // not be entered again: there the notification is posted.
    connect(port, &QSerialPort::bytesWritten, this, [this, d] {
        if (!d->LineLost && d->Port->bytesToWrite() == 0)
            Record(*d, EV_TXEMPTY, FInCall ? Delivery::Posted : Delivery::AtOnce);
    });
    connect(port, &QSerialPort::errorOccurred, this, [this, d](QSerialPort::SerialPortError e) {
        // Qt reports a hang-up (a read that finds the end of the line) as a resource error with
        // whatever the last failed call of the program left behind: that text says nothing.
        if (!QFileInfo::exists(d->Path))
            LoseLine(*d, LineLoss::DeviceGone);
        else if (e == QSerialPort::ResourceError)
            LoseLine(*d, LineLoss::HungUp);
        else if (e == QSerialPort::ReadError)
            LoseLine(*d, LineLoss::ReadFailed, d->Port->errorString());
        else if (e == QSerialPort::WriteError)
            LoseLine(*d, LineLoss::WriteFailed, d->Port->errorString());
    });
}

void CommLayer::Record(Device& device, uint16_t event, Delivery delivery) {
    if (!(device.Mask & event))
        return;
    // As the system's own notification: one stands until the events are read, so that a line
    // delivering a few characters at a time does not wake the window for each.
    const bool notified = device.Events != 0;
    device.Events |= event;
    if (!device.Window || notified)
        return;
    // Received characters and the end of a write are announced from the port's own
    // notification, which comes straight from the event loop: posting it would wake the loop a
    // second time for every few characters. The window only reads and takes note there, and a port
    // closed meanwhile is parked until the loop runs again.
    if (delivery == Delivery::AtOnce) {
        CommNotifyEvent notice(device.Id, CN_EVENT);
        QCoreApplication::sendEvent(device.Window, &notice);
    } else {
        QCoreApplication::postEvent(device.Window, new CommNotifyEvent(device.Id, CN_EVENT));
    }
}

// A device that went away keeps failing every read at once, and QSerialPort reports each
// failure again as soon as the event loop runs: without stopping here the loop would spin.
// Notifications stop, what had been received stays readable, then reads fail.
QString LineLossText(LineLoss loss, const QString& systemError) {
    switch (loss) {
    case LineLoss::DeviceGone:
        return QStringLiteral("the device is gone");
    case LineLoss::HungUp:
        return QStringLiteral("the line hung up");
    case LineLoss::ReadFailed:
        return QStringLiteral("a read failed: %1").arg(systemError);
    case LineLoss::WriteFailed:
        return QStringLiteral("a write failed: %1").arg(systemError);
    }
    return QString();
}

void CommLayer::LoseLine(Device& device, LineLoss loss, const QString& systemError) {
    if (device.LineLost)
        return;
    const QString reason = LineLossText(loss, systemError);
    device.LineLost = true;
    device.LossReason = reason;
    device.Window = nullptr;
    device.Events = 0;
    FLastOsReason = reason;
    FLastOsError = QStringLiteral("The line on %1 was lost: %2").arg(device.Path, reason);
    // Closed from the event loop, not from inside the port's own signal.
    Device* d = &device;
    QTimer::singleShot(0, device.Port.get(), [d] {
        d->Salvaged += d->Port->readAll();
        d->Port->close();
    });
}

bool CommLayer::CheckLine(int id) {
    Device* device = Find(id);
    if (!device)
        return false;
#ifndef Q_OS_WIN
    // Windows names its ports without a file; elsewhere the device node goes with the adapter.
    if (!device->LineLost && !QFileInfo::exists(device->Path))
        LoseLine(*device, LineLoss::DeviceGone);
#endif
    return device->LineLost;
}

QString CommLayer::LineLossReason(int id) const {
    const Device* device = Find(id);
    return device ? device->LossReason : QString();
}

int CommLayer::SetCommState(const DCB& dcb) {
    Device* device = nullptr;
    for (const auto& [id, d] : FDevices) {
        if ((id & 0xFF) == dcb.Id)
            device = d.get();
    }
    if (!device) {
        FLastOsError = QStringLiteral("No device with identifier %1 is open.").arg(dcb.Id);
        return IE_NOPEN;
    }
    QSerialPort& port = *device->Port;
    if (device->LineLost || !port.isOpen()) {
        FLastOsError = QStringLiteral("The line on %1 is lost.").arg(device->Path);
        return IE_HARDWARE;
    }

    int result = 0;
    QStringList reasons;
    const auto fail = [&](int code, const QString& what, bool osReason) {
        if (result == 0)
            result = code;
        reasons << (osReason ? QStringLiteral("%1: %2").arg(what, port.errorString()) : what);
    };

    if (dcb.BaudRate == 0 || !port.setBaudRate(dcb.BaudRate))
        fail(IE_BAUDRATE, QStringLiteral("rate %1").arg(dcb.BaudRate), true);

    if (dcb.ByteSize < 5 || dcb.ByteSize > 8 ||
        !port.setDataBits(static_cast<QSerialPort::DataBits>(dcb.ByteSize)))
        fail(IE_BYTESIZE, QStringLiteral("%1 data bits").arg(dcb.ByteSize), true);

    static constexpr QSerialPort::Parity parities[] = {
        QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
        QSerialPort::MarkParity, QSerialPort::SpaceParity};
    if (dcb.Parity > 4 || !port.setParity(parities[dcb.Parity]))
        fail(IE_DEFAULT, QStringLiteral("parity %1").arg(dcb.Parity), true);

    static constexpr QSerialPort::StopBits stopBits[] = {
        QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    if (dcb.StopBits > 2 || !port.setStopBits(stopBits[dcb.StopBits]))
        fail(IE_DEFAULT, QStringLiteral("stop bits code %1").arg(dcb.StopBits), true);

    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (dcb.Flags & (fOutxCtsFlow | fRtsflow))
        flow = QSerialPort::HardwareControl;
    else if (dcb.Flags & (fOutX | fInX))
        flow = QSerialPort::SoftwareControl;
    if (!port.setFlowControl(flow))
        fail(IE_DEFAULT, QStringLiteral("handshake"), true);
    // No serial driver here offers a DTR/DSR handshake; the line runs without one, and says so.
    if (flow == QSerialPort::NoFlowControl && (dcb.Flags & (fOutxDsrFlow | fDtrflow))) {
        port.setDataTerminalReady(true);
        fail(IE_DEFAULT, QStringLiteral("DTR/DSR handshake is not available"), false);
    }

    if (result != 0)
        FLastOsError = QStringLiteral("%1 does not take these settings: %2")
                           .arg(device->Path, reasons.join(QStringLiteral("; ")));
    return result;
}

int CommLayer::CloseComm(int id) {
    const auto it = FDevices.find(id);
    if (it == FDevices.end())
        return IE_NOPEN;
    std::unique_ptr<Device> device = std::move(it->second);
    FDevices.erase(it);
    QSerialPort& port = *device->Port;
    if (!port.isOpen())
        return 0;
    port.clear(QSerialPort::AllDirections);
    if (device->LineLost) {
        port.close();
        return 0;
    }
    // A port closed to be opened again at once (a new rate) keeps its device open meanwhile,
    // so that no other program can open it in between; the system's close waits for the event
    // loop, when no open has taken it over.
    ClosePark();
    disconnect(&port, nullptr, this, nullptr);
    FParked = std::move(device);
    QTimer::singleShot(0, this, [this] { ClosePark(); });
    return 0;
}

// The device closed just now, when it is the one asked for: its port, with everything of the
// old identifier forgotten.
std::unique_ptr<CommLayer::Device> CommLayer::TakeParked(const QString& path) {
    if (!FParked || FParked->Path != path || !FParked->Port->isOpen() || !QFileInfo::exists(path)) {
        ClosePark();
        return nullptr;
    }
    std::unique_ptr<Device> device = std::move(FParked);
    device->Mask = 0;
    device->Events = 0;
    device->Window = nullptr;
    device->Salvaged.clear();
    return device;
}

void CommLayer::ClosePark() {
    if (FParked)
        FParked->Port->close();
    FParked.reset();
}

void CommLayer::ReleaseDevice() {
    ClosePark();
    FLock->Release();
}

int CommLayer::FlushComm(int id, int queue) {
    Device* device = Find(id);
    if (!device || (queue != 0 && queue != 1))
        return IE_NOPEN;
    if (queue == 1)
        device->Salvaged.clear();
    if (device->Port->isOpen())
        device->Port->clear(queue == 0 ? QSerialPort::Output : QSerialPort::Input);
    return 0;
}

int CommLayer::ReadComm(int id, char* buffer, int count) {
    Device* device = Find(id);
    if (!device)
        return -1;
    if (count <= 0)
        return 0;
    if (!device->Salvaged.isEmpty()) {
        const int n = std::min(count, static_cast<int>(device->Salvaged.size()));
        std::copy_n(device->Salvaged.constData(), n, buffer);
        device->Salvaged.remove(0, n);
        return n;
    }
    QSerialPort& port = *device->Port;
    if (!port.isOpen())
        return -1;
    if (device->LineLost && port.bytesAvailable() == 0)
        return -1;
    const qint64 n = port.read(buffer, count);
    return n < 0 ? -1 : static_cast<int>(n);
}

int CommLayer::WriteComm(int id, const char* buffer, int count) {
    const QScopedValueRollback<bool> inCall(FInCall, true);
    Device* device = Find(id);
    if (!device || device->LineLost || !device->Port->isOpen())
        return -1;
    const qint64 room = device->TxQueueSize - device->Port->bytesToWrite();
    const qint64 n = std::clamp<qint64>(count, 0, std::max<qint64>(room, 0));
    if (n == 0)
        return 0;
    const qint64 written = device->Port->write(buffer, n);
    return written < 0 ? -1 : static_cast<int>(written);
}

void CommLayer::PushComm(int id) {
    const QScopedValueRollback<bool> inCall(FInCall, true);
    Device* device = Find(id);
    if (device && !device->LineLost && device->Port->isOpen())
        device->Port->flush();
}

int CommLayer::GetCommError(int id, COMSTAT* status) {
    const Device* device = Find(id);
    COMSTAT result;
    if (device) {
        const QSerialPort& port = *device->Port;
        const qint64 in = device->Salvaged.size() + (port.isOpen() ? port.bytesAvailable() : 0);
        const qint64 out = port.isOpen() ? port.bytesToWrite() : 0;
        result.cbInQue = static_cast<uint16_t>(std::min<qint64>(in, 0xFFFF));
        result.cbOutQue = static_cast<uint16_t>(std::min<qint64>(out, 0xFFFF));
    }
    if (status)
        *status = result;
    return device && device->LineLost ? CE_IOE : 0;
}

bool CommLayer::SetCommEventMask(int id, uint16_t mask) {
    Device* device = Find(id);
    if (!device)
        return false;
    device->Mask = mask;
    device->Events = 0;
    return true;
}

uint16_t CommLayer::GetCommEventMask(int id, uint16_t mask) {
    Device* device = Find(id);
    if (!device)
        return 0;
    const uint16_t events = device->Events & mask;
    device->Events &= static_cast<uint16_t>(~mask);
    return events;
}

bool CommLayer::EnableCommNotification(int id, QObject* window, int rxThreshold, int txThreshold) {
    Q_UNUSED(rxThreshold);
    Q_UNUSED(txThreshold);
    Device* device = Find(id);
    if (!device)
        return false;
    if (window && device->LineLost)
        return false;
    device->Window = window;
    // Events recorded before the window was named are not kept from it.
    if (window && device->Events)
        QCoreApplication::postEvent(window, new CommNotifyEvent(id, CN_EVENT));
    return true;
}
