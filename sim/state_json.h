// The unit's state as a JSON document, for the --state file.
#pragma once

#include "unit_snapshot.h"

#include <string>

namespace sim {

// Keys: addresses, address, baud, baud_code, version, factory_mode, phase, resets,
// config, factory, blocks_received, blocks_resent, commands_dropped, commands,
// flash_sha256. Bytes outside printable ASCII are written as \u00XX.
std::string stateJson(const UnitSnapshot& snapshot);

} // namespace sim
