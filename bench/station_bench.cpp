// The production station's figures: how soon --repeat starts the next unit once it is on the
// bench, and, with the station window, each unit's upload among N tiles against its solo time,
// and the window's own CPU and memory (its front-end processes not counted). It prints figures;
// it never fails a test run.
//
//   station-bench --latency [--runs N]              the next unit's start after it appears
//   station-bench --tiles N --rate R [--blocks B]   N tiles at once against one alone
#include "e2e/cli_run.h"
#include "process_usage.h"
#include "station/station_window.h"
#include "station/unit_tile.h"
#include "support/hex_image.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Options {
    bool Latency = false;
    int Runs = 3;
    int Tiles = 0;
    int Rate = 57600;
    int Blocks = 40;
};

double Median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The moment, on this process's clock, at which a line holding `text` was read from `process`
// (stdout or stderr as `channel` says); -1 when it did not come within `ms`.
double WhenSaid(QProcess& process, QProcess::ProcessChannel channel, const QString& text,
                const QElapsedTimer& clock, int ms) {
    process.setReadChannel(channel);
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        while (process.canReadLine())
            if (QString::fromLocal8Bit(process.readLine()).contains(text))
                return clock.nsecsElapsed() / 1e9;
        process.waitForReadyRead(5);
    }
    return -1;
}

// One run: a bench with two units; the seconds from the second unit put on to the line that
// the front end has found it.
double NextUnitLatency(bool inPlace) {
    CliRun cli;
    if (!cli.Install())
        return -1;
    const QString line = cli.Path("unit-line");
    HexImage::WriteFile(cli.Path("UNIT.H86"), HexImage::SeededLayout({8}, 3));
    QProcess sim;
    QStringList options{"--link",           line, "--baud",      "57600", "--reset-seconds", "0.5",
                        "--replug-seconds", "2",  "--next-unit", "SN2"};
    if (inPlace)
        options << "--swap-in-place";
    sim.start(QStringLiteral(TRANSCEIVER_SIM_PATH), options);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(10000))
        return -1;
    QProcess front;
    front.setWorkingDirectory(cli.Folder);
    front.setProcessEnvironment(Environment(line));
    front.start(cli.Program,
                {"--port", "1", "--baud", "57600", "--repeat", "--count", "2", "UNIT.H86"});
    QElapsedTimer clock;
    clock.start();
    double latency = -1;
    const double on = WhenSaid(sim, QProcess::StandardError, "SN2 put on", clock, 120000);
    if (on >= 0) {
        const double found = WhenSaid(front, QProcess::StandardOutput, "Unit 2:", clock, 60000);
        if (found >= 0)
            latency = found - on;
    }
    front.waitForFinished(120000);
    sim.terminate();
    sim.waitForFinished();
    return latency;
}

struct TileFigures {
    std::vector<double> UnitSeconds; // each tile's first unit, from found to its end
    double WindowCpuPercent = 0;
    double WindowPeakMiB = 0;
};

// N tiles, each with one unit, until every first unit has ended.
TileFigures RunTiles(int tiles, int rate, int blocks) {
    TileFigures figures;
    CliRun folder;
    if (!folder.Install())
        return figures;
    const QString image = folder.Path("UNIT.H86");
    HexImage::WriteFile(image, HexImage::SeededLayout({blocks * 8}, 4));
    std::vector<std::unique_ptr<SimProcess>> units;
    for (int i = 0; i < tiles; ++i) {
        const QString line = folder.Path(QStringLiteral("unit-%1").arg(i + 1));
        units.push_back(std::make_unique<SimProcess>(
            QStringList{"--link", line, "--baud", QString::number(rate), "--reset-seconds", "1"}));
        if (!units.back()->Start())
            return figures;
    }
    StationWindow window(folder.Program);
    window.show();
    // The units' lines named by path, as adapters by their /dev/serial/by-id names.
    for (int i = 0; i < tiles; ++i) {
        window.findChild<QLineEdit*>("DeviceEdit")
            ->setText(folder.Path(QStringLiteral("unit-%1").arg(i + 1)));
        window.AddDeviceClick();
    }
    window.findChild<QLineEdit*>("ImageEdit")->setText(image);
    window.findChild<QComboBox*>("RateBox")->setCurrentText(QString::number(rate));
    const double cpuBefore = ProcessUsage::CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    window.StartAllClick();
    std::vector<QElapsedTimer> began(window.Tiles().size());
    std::vector<double> took(window.Tiles().size(), -1);
    QDeadlineTimer deadline(1800000);
    while (!deadline.hasExpired()) {
        QTest::qWait(20);
        bool all = true;
        for (size_t i = 0; i < window.Tiles().size(); ++i) {
            const UnitRun& run = window.Tiles()[i]->Run();
            if (!run.Identity().isEmpty() && !began[i].isValid())
                began[i].start();
            if (took[i] < 0 && run.Passed() + run.NotRestored() + run.Failed() > 0)
                took[i] = began[i].isValid() ? began[i].elapsed() / 1000.0 : -1;
            all = all && took[i] >= 0;
        }
        if (all)
            break;
    }
    figures.WindowCpuPercent =
        100.0 * (ProcessUsage::CpuSeconds() - cpuBefore) / std::max(0.001, wall.elapsed() / 1000.0);
    figures.WindowPeakMiB = ProcessUsage::PeakRssKiB() / 1024.0;
    figures.UnitSeconds = took;
    window.StopAllClick();
    for (UnitTile* tile : window.Tiles())
        tile->Run().Kill();
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Options options;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const QString next = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (a == "--latency")
            options.Latency = true;
        else if (a == "--runs")
            options.Runs = next.toInt(), ++i;
        else if (a == "--tiles")
            options.Tiles = next.toInt(), ++i;
        else if (a == "--rate")
            options.Rate = next.toInt(), ++i;
        else if (a == "--blocks")
            options.Blocks = next.toInt(), ++i;
        else {
            std::fprintf(stderr, "usage: station-bench --latency [--runs N] | --tiles N --rate R "
                                 "[--blocks B]\n");
            return 2;
        }
    }
    if (options.Latency) {
        for (const bool inPlace : {false, true}) {
            std::vector<double> runs;
            for (int run = 0; run < options.Runs; ++run)
                runs.push_back(NextUnitLatency(inPlace));
            std::printf("next unit found after it was put on (%s): median %.2f s, runs",
                        inPlace ? "adapter on the bench" : "adapter on the unit's cable",
                        Median(runs));
            for (const double r : runs)
                std::printf(" %.2f", r);
            std::printf("\n");
        }
    }
    if (options.Tiles > 0) {
        const TileFigures solo = RunTiles(1, options.Rate, options.Blocks);
        const TileFigures many = RunTiles(options.Tiles, options.Rate, options.Blocks);
        const double soloSeconds = solo.UnitSeconds.empty() ? -1 : solo.UnitSeconds[0];
        double worst = 0;
        for (const double s : many.UnitSeconds)
            worst = std::max(worst, s);
        std::printf("%d tiles at %d, %d blocks: a unit alone %.2f s; among %d: median %.2f s, "
                    "longest %.2f s (%.3f x alone); window %.2f %% of one core, peak %.1f MiB\n",
                    options.Tiles, options.Rate, options.Blocks, soloSeconds, options.Tiles,
                    Median(many.UnitSeconds), worst, worst / soloSeconds, many.WindowCpuPercent,
                    many.WindowPeakMiB);
    }
    return 0;
}
