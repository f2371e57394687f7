// How one simulated unit behaves: its identity at power-up and the faults it shows.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct UnitOptions {
    std::string address = "0001";
    int baud = 9600;
    std::string version = "2.05";    // four characters, reported by "RET?"
    std::string newVersion = "2.07"; // reported after a completed download and reset
    int afterResetBaud = 9600;
    bool afterResetAtUploadRate = false; // restart at the rate the download ran at
    std::set<int> refusedRates;          // "SBR=" to one of these is answered "SBR?"
    bool oldEid = false;                 // an old unit: "EID?M" gives "X", there is no EID T
    double resetSeconds = 2.0;           // silence after "RESETTING"

    // Extra or changed values at power-up: configuration mnemonics (any three upper-case
    // letters) and factory entries (EIDM, EIDS, EIDT, UIF, DIF, UBA, DBA).
    std::vector<std::pair<std::string, std::string>> config;
    std::vector<std::pair<std::string, std::string>> factory;

    // Faults.
    int dropEvery = 0;               // every Nth command is lost: no action, no answer
    std::optional<int> corruptBlock; // block number (load address / 128) damaged once
    int refuseFactory = 0;           // the first N factory settings are refused with "#"
    bool noise = false;              // junk characters after each reply
    bool silent = false;             // hears everything, answers nothing
    // Commands of these mnemonics that are heard but neither carried out nor answered, by their
    // number among the commands of that mnemonic since power-up (from 1); all when the set is
    // empty.
    std::map<std::string, std::set<int>> ignored;
    unsigned noiseSeed = 1;

    // A partial frame is dropped after the line has been quiet for 20 characters,
    // but never sooner than this: a PC's writes may stall briefly on a loaded machine.
    std::chrono::milliseconds minFrameTimeout{100};

    // Writing a received block into the flash takes this long before the unit asks for the
    // next one, as a unit's flash does.
    std::chrono::milliseconds blockWrite{2};
};

} // namespace sim
