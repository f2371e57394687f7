// One whole run of the program for a memory checker (valgrind, or the leak checker of a sanitizer
// build): started as the program starts, through an upload against transceiver-sim with the
// capture log on and the help shown, then Close, which ends the message loop. The checker judges
// leaks and invalid accesses; this program itself fails only when the run goes wrong.
#include "app/program.h"
#include "e2e/e2e_bench.h"
#include "support/hex_image.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

namespace {

// Longer than any wait of the run, also on a loaded machine under valgrind.
constexpr int StepLimitMs = 600000;

bool Upload(E2eBench& bench) {
    WindowDriver& w = *bench.Window;
    // Two segments, so that the second segment's block and the recovery after the reset run.
    if (!HexImage::WriteFile(bench.Path("UNIT.H86"), HexImage::SeededLayout({12, 3}, 5)))
        return false;
    return w.ClickMain("BtnCaptureFile") && w.ClickMain("BtnHelp") &&
           w.StartToAddressPanel(1, 19200) && w.UseAddressAbove(StepLimitMs) &&
           w.ChooseFile("UNIT.H86") && w.StartUpload() && w.WaitForEnd(StepLimitMs) &&
           w.Completed();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetUpApplication();
    int status = 0;
    {
        E2eBench bench({"--reset-seconds", "1", "--baud", "19200"});
        if (!bench.Start()) {
            std::fprintf(stderr, "memory run: %s\n", qPrintable(bench.Error));
            return 2;
        }
        // The run goes on inside the message loop, as the program's does; Close ends the loop.
        QTimer::singleShot(0, [&bench] {
            WindowDriver& w = *bench.Window;
            if (!Upload(bench) || !w.ClickMain("BtnClose")) {
                std::fprintf(stderr, "memory run: %s\n",
                             qPrintable(w.Failure.isEmpty() ? w.Text("Label2") : w.Failure));
                QCoreApplication::exit(1);
            }
        });
        status = app.exec();
        if (status == 0 && bench.P->Form1.isVisible()) {
            std::fprintf(stderr, "memory run: the window is still open after Close\n");
            status = 1;
        }
    }
    return status;
}
