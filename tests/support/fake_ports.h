#pragma once
// Serial devices as the system would list them, for tests where what is known of a device
// matters: the devices need not exist.
#include "link/port_inventory.h"

#include <QMetaType>

Q_DECLARE_METATYPE(SerialDeviceRecord)

namespace FakePorts {

// A USB adapter with every field.
inline SerialDeviceRecord Ftdi(const QString& device = QStringLiteral("/dev/ttyUSB0")) {
    return {device, "FT232R USB UART", "FTDI", "A50285BI", true, 0x0403, 0x6001};
}

// A device the system lists but knows nothing of.
inline SerialDeviceRecord Bare(const QString& device) {
    return {device, {}, {}, {}, false, 0, 0};
}

inline PortInventory Listing(const QList<SerialDeviceRecord>& devices) {
    return PortInventory([devices] { return devices; });
}

} // namespace FakePorts
