#pragma once
// What the system knows of its serial devices, and how a port's device is named to a technician:
// the device a port number stands for, what kind of thing is behind it, and which adapters there
// are when a port turns out to be the wrong one.
#include <QList>
#include <QString>
#include <functional>

// One serial device as the system lists it (the fields of QSerialPortInfo).
struct SerialDeviceRecord {
    QString Device; // its system name: /dev/ttyUSB0, COM3
    QString Description;
    QString Manufacturer;
    QString SerialNumber;
    bool HasUsbIds = false;
    quint16 VendorId = 0;
    quint16 ProductId = 0;

    bool operator==(const SerialDeviceRecord&) const = default;
    // The system knows something of what it is.
    bool Identified() const;
    // A short name for it: the description, else the manufacturer, serial number or USB ids.
    QString ShortName() const;
};

class PortInventory {
public:
    using Source = std::function<QList<SerialDeviceRecord>()>;

    // The system's own list (QSerialPortInfo), read now.
    PortInventory();
    // A list of the caller's (a test's), read now.
    explicit PortInventory(Source source);

    // Reads the list again; true when it changed.
    bool Refresh();
    const QList<SerialDeviceRecord>& Devices() const { return FDevices; }

    // The listed device that `path` is or links to; nullptr when none is.
    const SerialDeviceRecord* Find(const QString& path) const;
    // A device the system knows to be something: an identified listed device, or a
    // pseudo-terminal (a simulated unit's line).
    bool Known(const QString& path) const;
    // What is known of it: "FT232R USB UART (FTDI, A50285BI)", "(pseudo-terminal)",
    // "(nothing found there)".
    QString IdentityText(const QString& path) const;
    // The device of a port number, as the comms dialog opens it.
    static QString PortDevice(int port);
    // The device's name, and for a link the device it leads to: "/tmp/COM1 -> /dev/pts/3".
    static QString DeviceText(const QString& path);
    // The device of a port number and what is known of it:
    // "/dev/ttyUSB0   FT232R USB UART (FTDI, A50285BI)"
    QString DeviceLine(int port) const;
    // "1   /dev/ttyUSB0   FT232R USB UART (FTDI, A50285BI)"
    QString PortText(int port) const;

    // The identified devices, with the setting that makes one of them port `port`:
    // "Serial adapters found: /dev/ttyUSB0 (FT232R USB UART). To use it as port 1, set
    // UPLOAD_COM1=/dev/ttyUSB0.", or "No serial adapter found."
    QString AdapterHint(int port) const;
    // That hint when the device behind `port` is not known, else empty.
    QString HintForUnknownPort(int port) const;

private:
    Source FSource;
    QList<SerialDeviceRecord> FDevices;
};

// The system's serial devices, as QSerialPortInfo lists them.
QList<SerialDeviceRecord> SystemSerialDevices();
