// A simulated unit serving a line from a background thread, for the simulator program
// and for tests that drive the unit in-process:
//
//     sim::PseudoTerminal pty;                        // the PC opens pty.slavePath()
//     sim::UnitOptions unit;                          // address, rates, versions, faults
//     sim::ServeOptions serve;                        // pacing, state/flash/log files
//     serve.pacing = false;                           // fast tests
//     sim::UnitServer server(pty, unit, serve);
//     server.start();
//     ... talk to the unit through pty.slavePath() ...
//     sim::UnitSnapshot now = server.snapshot();      // thread-safe copy of the unit
//     server.stop();                                  // also done by the destructor
#pragma once

#include "line_server.h"
#include "pseudo_terminal.h"

#include <memory>
#include <thread>

namespace sim {

class UnitServer {
public:
    UnitServer(std::unique_ptr<LineEndpoint> line, UnitOptions unit, ServeOptions serve = {});
    // Serves the master of pty, which must outlive the server.
    UnitServer(const PseudoTerminal& pty, UnitOptions unit, ServeOptions serve = {});
    ~UnitServer();
    UnitServer(const UnitServer&) = delete;
    UnitServer& operator=(const UnitServer&) = delete;

    void start();
    // Returns once the files of ServeOptions have been written a last time.
    void stop();
    bool running() const { return thread_.joinable(); }
    UnitSnapshot snapshot() const { return server_.snapshot(); }

private:
    LineServer server_;
    std::thread thread_;
};

} // namespace sim
