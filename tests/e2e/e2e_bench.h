#pragma once
// One end-to-end run: transceiver-sim as a process on a pseudo-terminal mapped to COM1, a fresh
// program with its window shown, and a working directory of its own that is the current
// directory (where the file chooser opens and "MEROCONF.TXT" is looked for) and the program
// directory (where "comms.txt" and "Capture.txt" go).
#include "app/program.h"
#include "support/sim_process.h"
#include "support/window_driver.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

struct E2eBench {
    explicit E2eBench(const QStringList& simOptions) : Sim(simOptions) {}
    ~E2eBench() {
        // The program goes first, so that the port is closed before the unit goes away.
        Window.reset();
        P.reset();
        if (!PreviousDir.isEmpty())
            QDir::setCurrent(PreviousDir);
    }
    E2eBench(const E2eBench&) = delete;
    E2eBench& operator=(const E2eBench&) = delete;

    // Starts the unit, then the program. On failure Error says why.
    bool Start() {
        if (!Work.isValid()) {
            Error = QStringLiteral("no working directory");
            return false;
        }
        if (!Sim.Start()) {
            Error = Sim.Error();
            return false;
        }
        qputenv("UPLOAD_COM1", Sim.SlavePath().toLocal8Bit());
        PreviousDir = QDir::currentPath();
        QDir::setCurrent(Work.path());
        P = std::make_unique<Program>();
        Window = std::make_unique<WindowDriver>(*P, Work.path());
        Error = Window->Failure;
        return Error.isEmpty();
    }

    QString Path(const QString& name) const { return Work.filePath(name); }

    QTemporaryDir Work;
    SimProcess Sim;
    std::unique_ptr<Program> P;
    std::unique_ptr<WindowDriver> Window;
    QString PreviousDir;
    QString Error;
};

// A driver step that must succeed; otherwise the test ends with what the driver saw.
#define E2E_STEP(bench, step) QVERIFY2((step), qPrintable((bench).Window->Failure))
