#pragma once
// The list that `transceiver-upload-cli --list-ports` prints: one line for each port number of
// the comms dialog and for each further serial device the system lists.
#include <QStringList>

class PortInventory;

// Tab-separated fields: port number (or "-" for a device no port number stands for), device,
// description, manufacturer, serial number, USB vendor:product; "-" for a field not known.
QStringList PortListLines(const PortInventory& ports, int portCount = 8);
