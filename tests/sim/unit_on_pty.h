// A simulated unit served in-process on a fresh pseudo-terminal, with the PC's port on it.
#pragma once

#include "pc_port.h"
#include "unit_server.h"

#include <QString>

struct UnitOnPty {
    explicit UnitOnPty(sim::UnitOptions unit = {}, bool pacing = false)
        : server(pty, std::move(unit), serveOptions(pacing)),
          pc(QString::fromStdString(pty.slavePath())) {
        server.start();
    }

    static sim::ServeOptions serveOptions(bool pacing) {
        sim::ServeOptions serve;
        serve.pacing = pacing;
        return serve;
    }

    sim::PseudoTerminal pty;
    sim::UnitServer server;
    PcPort pc;
};
