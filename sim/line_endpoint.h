// The unit's end of the serial line: a pseudo-terminal master (the PC's rate is read from
// it and a mismatch is simulated) or a real serial device (the rate is set on it and a
// mismatch happens on the wire). Both survive the far end going away and coming back; a
// pseudo-terminal the simulator makes itself can also be pulled as a USB adapter is.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct FarEndRates {
    int sending = 0;   // rate the PC sends at
    int receiving = 0; // rate the PC receives at
};

class LineEndpoint {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~LineEndpoint() = default;

    // Looks again whether the far end is there (pseudo-terminal) or reopens the device.
    virtual void refresh(Clock::time_point now) = 0;
    // File descriptor to wait on for input, -1 while the far end is away.
    virtual int inputFd() const = 0;
    // When to call refresh again at the latest while the far end is away.
    virtual std::optional<Clock::time_point> nextRefresh() const = 0;
    // Reads what is waiting; an empty result when nothing is.
    virtual std::vector<std::uint8_t> readAvailable() = 0;
    // Puts bytes on the line; they are lost when nobody listens, as on a real line.
    // Returns false when they were lost.
    virtual bool write(const std::vector<std::uint8_t>& bytes) = 0;
    // The rates the PC has set; nullopt where the line itself decides (a real device).
    virtual std::optional<FarEndRates> farEndRates() const = 0;
    virtual void unitRateChanged(int rate) = 0;
    // The pseudo-terminal's slave or the device; empty while the line is pulled.
    virtual std::string where() const = 0;
    // Whether the PC has its port open, as far as this end can tell (a real device cannot).
    virtual bool farEndOpen() const { return true; }

    // Whether unplug() and plugIn() work: only on a pseudo-terminal the simulator made itself.
    virtual bool pullable() const { return false; }
    // The line vanishes as a pulled USB adapter's does: the PC's open port fails, its name
    // goes. What was on its way in either direction is lost.
    virtual void unplug() {}
    // Back at the same name on a new pseudo-terminal; false when none could be made.
    virtual bool plugIn() { return false; }
};

// Serves masterFd (not owned); slavePath is used to drop output that piled up for a PC
// that closed the port, since a real line keeps nothing while the port is closed.
std::unique_ptr<LineEndpoint> makePseudoTerminalLine(int masterFd, std::string slavePath);

// The names a pseudo-terminal of the simulator's own is reached by, each a symbolic link to its
// slave, none where empty.
struct LineNames {
    std::string link; // as the system names a serial device (/dev/ttyUSB0)
    // Where the line comes back after a pull: the system numbers an adapter anew when it comes
    // back, and two adapters behind a hub that dropped out may take each other's names. The
    // name is taken once no line is there. Empty: back at link.
    std::string replugLink;
    // The adapter's own name, as /dev/serial/by-id gives it: it follows the line wherever the
    // line comes back.
    std::string adapterLink;
};

// Makes a pseudo-terminal of its own with its names, and removes them at the end; it can be
// pulled and plugged in again. Throws std::system_error when the pseudo-terminal or a link
// cannot be made.
std::unique_ptr<LineEndpoint> makeOwnPseudoTerminalLine(LineNames names);

// Opens devicePath itself, raw 8N1 at unitRate, and reopens it after a failure.
std::unique_ptr<LineEndpoint> makeDeviceLine(std::string devicePath, int unitRate);

} // namespace sim
