/*
 * Lists the serial ports as tab-separated lines in two passes: first the port numbers from 1 up,
 * whether or not a device is found for them, then the devices that no number led to. Line gives
 * six fields in both cases, so a script can count on the columns.
 */
#include "app/cli/port_list.h"

#include "link/port_inventory.h"

#include <QSet>

namespace {

QString Field(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString Line(const QString& number, const QString& device, const SerialDeviceRecord* record,
             const QString& unlisted) {
    QStringList fields{number, device};
    if (!record) {
        // Without a record the description column carries the caller's text instead, and the other
        // three are "-".
        fields << unlisted << "-"
               << "-"
               << "-";
    } else {
        fields << Field(record->Description) << Field(record->Manufacturer)
               << Field(record->SerialNumber)
               << (record->HasUsbIds ? QStringLiteral("%1:%2")
                                           .arg(record->VendorId, 4, 16, QLatin1Char('0'))
                                           .arg(record->ProductId, 4, 16, QLatin1Char('0'))
                                     : QStringLiteral("-"));
    }
    return fields.join(QLatin1Char('\t'));
}

} // namespace

QStringList PortListLines(const PortInventory& ports, int portCount) {
    QStringList lines;
    // Holds addresses, not copies: the second pass recognises a device only if Find points at the
    // very record that Devices() goes through.
    QSet<const SerialDeviceRecord*> numbered;
    for (int port = 1; port <= portCount; ++port) {
        const QString device = PortInventory::PortDevice(port);
        const SerialDeviceRecord* record = ports.Find(device);
        if (record)
            numbered.insert(record);
        lines << Line(QString::number(port), PortInventory::DeviceText(device), record,
                      ports.IdentityText(device));
    }
    for (const SerialDeviceRecord& record : ports.Devices())
        if (!numbered.contains(&record))
            lines << Line(QStringLiteral("-"), record.Device, &record, QString());
    return lines;
}
