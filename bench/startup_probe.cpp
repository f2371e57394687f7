// The program's start-up as app/main.cpp does it, reporting the moment its main window was
// first painted: "shown NS main NS rss KIB" on stdout, NS of CLOCK_MONOTONIC (the parent that
// started it reads the same clock), then it ends.
#include "app/program.h"
#include "process_usage.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    int64_t MainNs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !FDone) {
            FDone = true;
            // After the paint itself: the window is on the screen once it has returned.
            QTimer::singleShot(0, [this] {
                std::printf("shown %lld main %lld rss %ld\n",
                            static_cast<long long>(ProcessUsage::MonotonicNs()),
                            static_cast<long long>(MainNs), ProcessUsage::RssKiB());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool FDone = false;
};

} // namespace

int main(int argc, char* argv[]) {
    FirstPaint probe;
    probe.MainNs = ProcessUsage::MonotonicNs();
    QApplication app(argc, argv);
    SetUpApplication();
    Program program;
    program.Form1.installEventFilter(&probe);
    program.Form1.show();
    // A window that never paints ends the probe without a figure.
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}
