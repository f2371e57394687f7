#include "link/port_inventory.h"

#include "link/comm_layer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace {

// The file a port name stands for, as the serial port opens it: a bare name is one in /dev.
QString DeviceFile(const QString& path) {
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("./")) ||
        path.startsWith(QLatin1String("../")))
        return path;
    return QStringLiteral("/dev/") + path;
}

// The device a path names once its links are followed; the path itself where there is none.
QString RealDevice(const QString& path) {
#ifdef Q_OS_WIN
    return path;
#else
    const QString file = DeviceFile(path);
    const QString canonical = QFileInfo(file).canonicalFilePath();
    return canonical.isEmpty() ? file : canonical;
#endif
}

bool IsPseudoTerminal(const QString& path) {
#ifdef Q_OS_LINUX
    return RealDevice(path).startsWith(QLatin1String("/dev/pts/"));
#else
    Q_UNUSED(path);
    return false;
#endif
}

QString UsbIds(const SerialDeviceRecord& record) {
    return QStringLiteral("USB %1:%2")
        .arg(record.VendorId, 4, 16, QLatin1Char('0'))
        .arg(record.ProductId, 4, 16, QLatin1Char('0'));
}

} // namespace

bool SerialDeviceRecord::Identified() const {
    return !Description.isEmpty() || !Manufacturer.isEmpty() || !SerialNumber.isEmpty() ||
           HasUsbIds;
}

QString SerialDeviceRecord::ShortName() const {
    for (const QString* field : {&Description, &Manufacturer, &SerialNumber})
        if (!field->isEmpty())
            return *field;
    return HasUsbIds ? UsbIds(*this) : QString();
}

#ifdef Q_OS_LINUX
namespace {
// The adapter a persistent name of udev's stands for:
// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" is the manufacturer, the product (its blanks
// written as "_") and the serial number, then the interface. Only the name's parts are known, not
// the USB ids.
std::optional<SerialDeviceRecord> FromPersistentName(const QString& name) {
    static const QRegularExpression persistent(
        QStringLiteral("^usb-(.+)-if[0-9A-Fa-f]+(?:-port\\d+)?$"));
    const QRegularExpressionMatch match = persistent.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList parts = match.captured(1).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    SerialDeviceRecord record;
    record.Manufacturer = parts.takeFirst();
    // Without a serial number the name ends with the product, whose words rarely hold digits.
    const auto hasDigit = [](const QString& part) {
        return std::any_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); });
    };
    if (parts.size() >= 2 && hasDigit(parts.last()))
        record.SerialNumber = parts.takeLast();
    record.Description = parts.join(QLatin1Char(' '));
    return record;
}

// The adapters udev names for good in /dev/serial/by-id (or the folder UPLOAD_SERIAL_BY_ID
// names), each under the device its name leads to. Where the system's own list has no entry
// for a device, as for a line that is no USB device of the kernel's, this is what is known.
QList<SerialDeviceRecord> PersistentlyNamedDevices() {
    QString folder = qEnvironmentVariable("UPLOAD_SERIAL_BY_ID");
    if (folder.isEmpty())
        folder = QStringLiteral("/dev/serial/by-id");
    QList<SerialDeviceRecord> devices;
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo& link : links) {
        std::optional<SerialDeviceRecord> record = FromPersistentName(link.fileName());
        const QString device = link.canonicalFilePath();
        if (!record || device.isEmpty())
            continue;
        record->Device = device;
        devices << *record;
    }
    return devices;
}
} // namespace
#endif

QList<SerialDeviceRecord> SystemSerialDevices() {
    QList<SerialDeviceRecord> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialDeviceRecord record;
#ifdef Q_OS_WIN
        record.Device = info.portName(); // what the comms dialog's COMn opens
#else
        record.Device = info.systemLocation();
#endif
        record.Description = info.description();
        record.Manufacturer = info.manufacturer();
        record.SerialNumber = info.serialNumber();
        record.HasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        record.VendorId = info.vendorIdentifier();
        record.ProductId = info.productIdentifier();
        devices << record;
    }
#ifdef Q_OS_LINUX
    for (const SerialDeviceRecord& named : PersistentlyNamedDevices()) {
        const bool listed = std::any_of(devices.begin(), devices.end(), [&](const auto& record) {
            return RealDevice(record.Device) == named.Device;
        });
        if (!listed)
            devices << named;
    }
#endif
    return devices;
}

PortInventory::PortInventory() : PortInventory(SystemSerialDevices) {}

PortInventory::PortInventory(Source source) : FSource(std::move(source)) {
    Refresh();
}

bool PortInventory::Refresh() {
    QList<SerialDeviceRecord> devices = FSource();
    if (devices == FDevices)
        return false;
    FDevices = std::move(devices);
    return true;
}

const SerialDeviceRecord* PortInventory::Find(const QString& path) const {
    const QString device = RealDevice(path);
    for (const SerialDeviceRecord& record : FDevices)
        if (record.Device == path || record.Device == device || RealDevice(record.Device) == device)
            return &record;
    return nullptr;
}

bool PortInventory::Known(const QString& path) const {
    const SerialDeviceRecord* record = Find(path);
    return record ? record->Identified() : IsPseudoTerminal(path);
}

QString PortInventory::IdentityText(const QString& path) const {
    const SerialDeviceRecord* record = Find(path);
    if (!record)
        return IsPseudoTerminal(path) ? QStringLiteral("(pseudo-terminal)")
                                      : QStringLiteral("(nothing found there)");
    QString name = record->Description;
    if (name.isEmpty() && record->HasUsbIds)
        name = UsbIds(*record);
    QStringList more;
    for (const QString* field : {&record->Manufacturer, &record->SerialNumber})
        if (!field->isEmpty())
            more << *field;
    if (name.isEmpty() && more.isEmpty())
        return QStringLiteral("(nothing known of it)");
    if (more.isEmpty())
        return name;
    const QString details = QLatin1Char('(') + more.join(QStringLiteral(", ")) + QLatin1Char(')');
    return name.isEmpty() ? details : name + QLatin1Char(' ') + details;
}

QString PortInventory::PortDevice(int port) {
    return CommLayer::DevicePath(QStringLiteral("COM%1").arg(port));
}

QString PortInventory::DeviceText(const QString& path) {
    const QString device = RealDevice(path);
    if (device == path || device == QFileInfo(DeviceFile(path)).absoluteFilePath())
        return path;
    return path + QStringLiteral(" -> ") + device;
}

QString PortInventory::DeviceLine(int port) const {
    const QString device = PortDevice(port);
    return QStringLiteral("%1   %2").arg(DeviceText(device), IdentityText(device));
}

QString PortInventory::PortText(int port) const {
    return QStringLiteral("%1   %2").arg(port).arg(DeviceLine(port));
}

QString PortInventory::AdapterHint(int port) const {
    QStringList found;
    QString first;
    for (const SerialDeviceRecord& record : FDevices) {
        if (!record.Identified())
            continue;
        found << QStringLiteral("%1 (%2)").arg(record.Device, record.ShortName());
        if (first.isEmpty())
            first = record.Device;
    }
    if (found.isEmpty())
        return QStringLiteral("No serial adapter found.");
    QString hint = QStringLiteral("Serial adapters found: ") + found.join(QStringLiteral(", ")) +
                   QStringLiteral(".");
#ifdef Q_OS_WIN
    // There the port numbers are the system's own: the adapter is chosen by its number.
    Q_UNUSED(port);
    if (found.size() == 1 && first.startsWith(QLatin1String("COM")))
        hint += QStringLiteral(" To use it, choose port %1.").arg(first.mid(3));
#else
    if (found.size() == 1)
        hint += QStringLiteral(" To use it as port %1, set UPLOAD_COM%1=%2.").arg(port).arg(first);
    else
        hint += QStringLiteral(" To use one as port %1, set UPLOAD_COM%1 to it, for example "
                               "UPLOAD_COM%1=%2.")
                    .arg(port)
                    .arg(first);
#endif
    return hint;
}

QString PortInventory::HintForUnknownPort(int port) const {
    return Known(PortDevice(port)) ? QString() : AdapterHint(port);
}
