// A copy of everything a simulated unit holds, for tests and the state file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

enum class UnitPhase {
    Normal,    // takes addressed commands
    Download,  // takes download frames and "UPLOAD DONE"
    Finishing, // announcing its reset
    Resetting, // silent until the new firmware runs
};

const char* phaseName(UnitPhase phase);

// A unit that has been on the bench (--next-unit), as it was left or as it is now.
struct BenchUnit {
    std::string serial; // its factory serial, EIDS
    std::string version;
    int resets = 0;
    bool factoryMode = false;
    std::map<std::string, std::string> config;
};

struct UnitSnapshot {
    std::vector<std::string> addresses; // the one it answers at; two after a reset, see UnitModel
    int baud = 0;
    std::string version;
    bool factoryMode = false;
    UnitPhase phase = UnitPhase::Normal;
    std::map<std::string, std::string> config;
    std::map<std::string, std::string> factory; // EIDM, EIDS, EIDT, UIF, DIF, UBA, DBA
    std::vector<std::uint8_t> flash;            // 128 KiB, erased bytes 0xFF
    std::vector<std::string> commands;          // as received, CR left off
    int blocksReceived = 0; // frames stored, a frame received again counted again
    int blocksResent = 0;   // "RESEND" answers
    int commandsDropped = 0;
    int resets = 0;
    int replies = 0; // replies whose last character has left, from the start

    // The line as the unit's end sees it.
    std::string line;        // the pseudo-terminal's slave or the device; empty while pulled
    bool linePulled = false; // pulled as a USB adapter is (--replug-after-...), not back yet
    int replugs = 0;         // times a pulled line has come back

    // The bench: whether a unit is on it now, and every unit that has been on it, in the order
    // they were first put on (empty without --next-unit).
    bool unitOn = true;
    std::vector<BenchUnit> bench;
};

} // namespace sim
