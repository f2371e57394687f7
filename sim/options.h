// The simulator's command line.
#pragma once

#include "line_server.h"
#include "unit_options.h"

#include <string>
#include <vector>

namespace sim {

struct ProgramOptions {
    UnitOptions unit;
    ServeOptions serve;
    std::string device;          // a real serial device; empty: a new pseudo-terminal
    std::string linkPath;        // symbolic link to the pseudo-terminal's slave
    std::string replugLinkPath;  // where the line comes back after a pull, when not linkPath
    std::string adapterLinkPath; // the adapter's own name, which follows the line
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    ProgramOptions options;
    std::string error; // empty when the command line was good
};

// args without the program name; "--name value" and "--name=value" both work.
ParsedOptions parseOptions(const std::vector<std::string>& args);
std::string usageText();
std::string versionText(); // "transceiver-sim 1.9" and a line end

} // namespace sim
