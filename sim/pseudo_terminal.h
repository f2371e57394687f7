// A pseudo-terminal pair for the simulated unit: the unit serves the master, the PC
// (the tool, or a test) opens the slave path like a serial port.
#pragma once

#include <string>

namespace sim {

class PseudoTerminal {
public:
    // Opens the pair; throws std::system_error when the system has no pseudo-terminal.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(PseudoTerminal&& other) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&& other) noexcept;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int masterFd() const { return masterFd_; }
    const std::string& slavePath() const { return slavePath_; }

private:
    int masterFd_ = -1;
    std::string slavePath_;
};

} // namespace sim
