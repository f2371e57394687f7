// What the upload history costs: the row's first write at a run's start and its update at each
// stretch, in a program of its own against a history that already holds many runs; uploads side
// by side from one folder, each writing its rows, against one alone; and --history and the
// History window over a large history. Prints figures; never fails but for a run that does.
#include "app/history/history_window.h"
#include "app/history/run_recorder.h"
#include "app/history/upload_history.h"
#include "app/program.h"
#include "e2e/cli_run.h"
#include "support/hex_image.h"
#include "support/history_rows.h"
#include "support/sim_process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace {

struct Sizes {
    int Rows = 100000;   // runs in the large history
    int StartRuns = 200; // runs begun, each timed
    int SideBySide = 16; // uploads at once
    int ListingRuns = 5; // --history runs of each format
};

double Median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MsSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

bool WriteRuns(const QString& path, int count) {
    return WriteSampleRuns(path, count, 5000, 8, 20);
}

// A run's start and its stretches, as the engine tells the recorder of them.
void StartAndStretches(const Sizes& sizes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(HistoryFileName);
    WriteRuns(path, sizes.Rows / 10);
    Program p;
    p.SerialComms.ProgramDir = dir.path() + '/';
    p.History.Enable();
    StepEngine& engine = p.Form1.Engine;
    // One step of each stretch of an upload.
    const int16_t steps[] = {100, 44, 62, 65, 74, 76, 498, 520, 81, 110, 148};
    QList<double> starts;
    QList<double> stretches;
    for (int run = 0; run < sizes.StartRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        p.History.Begin(QStringLiteral("upload"));
        starts << MsSince(timer);
        for (int16_t step : steps) {
            engine.StepNo = step;
            timer.restart();
            engine.StretchChanged();
            stretches << MsSince(timer);
        }
        p.History.Finish(0);
    }
    engine.StepNo = 0;
    std::printf("history: a run's start   median %.3f ms, slowest %.3f ms (goal under 5 ms)\n",
                Median(starts), *std::max_element(starts.begin(), starts.end()));
    std::printf("history: each stretch    median %.3f ms, slowest %.3f ms (goal under 1 ms)\n",
                Median(stretches), *std::max_element(stretches.begin(), stretches.end()));
    if (!p.History.Problem().isEmpty())
        std::printf("history: NOT KEPT: %s\n", qPrintable(p.History.Problem()));
}

// Uploads of one folder, `count` at once, each on a unit of its own; their seconds each.
QList<double> Uploads(CliRun& folder, int count, QStringList& errors) {
    std::vector<std::unique_ptr<SimProcess>> units;
    std::vector<std::unique_ptr<CliRun>> runs;
    for (int i = 0; i < count; ++i) {
        units.push_back(
            std::make_unique<SimProcess>(QStringList{"--baud", "57600", "--reset-seconds", "0.2"}));
        if (!units.back()->Start())
            errors << units.back()->Error();
    }
    QList<QElapsedTimer> timers(count);
    for (int i = 0; i < count; ++i) {
        runs.push_back(std::make_unique<CliRun>());
        runs.back()->Share(folder);
        timers[i].start();
        runs.back()->Start({"--device", units[size_t(i)]->SlavePath(), "--baud", "57600",
                            QStringLiteral("UNIT.H86")},
                           Environment(QString()));
    }
    QList<double> seconds;
    for (int i = 0; i < count; ++i) {
        runs[size_t(i)]->Finish();
        seconds << MsSince(timers[i]) / 1000;
        if (runs[size_t(i)]->Status != 0)
            errors << runs[size_t(i)]->Transcript();
    }
    for (auto& unit : units)
        unit->Stop();
    return seconds;
}

void SideBySide(const Sizes& sizes) {
    CliRun folder;
    QStringList errors;
    if (!folder.Install() ||
        !HexImage::WriteFile(folder.Path("UNIT.H86"), HexImage::SeededLayout({96}, 7))) {
        std::printf("side by side: cannot set up: %s\n", qPrintable(folder.Error));
        return;
    }
    const double solo = Median(Uploads(folder, 1, errors) + Uploads(folder, 1, errors));
    const QList<double> together = Uploads(folder, sizes.SideBySide, errors);
    const double slowest = *std::max_element(together.begin(), together.end());
    const UploadHistory history(folder.Path(HistoryFileName), true);
    std::printf("side by side: %d uploads, alone %.2f s, together median %.2f s, slowest %.2f s "
                "(%.3f x alone; goal within 1.05 x); rows kept %lld of %d\n",
                sizes.SideBySide, solo, Median(together), slowest, slowest / solo,
                static_cast<long long>(history.Select({}).size()), sizes.SideBySide + 2);
    for (const QString& error : errors)
        std::printf("side by side: FAILED: %s\n", qPrintable(error));
}

void Listing(const Sizes& sizes) {
    CliRun folder;
    if (!folder.Install() || !WriteRuns(folder.Path(HistoryFileName), sizes.Rows)) {
        std::printf("--history: cannot set up\n");
        return;
    }
    for (const char* format : {"table", "csv", "jsonl"}) {
        QList<double> ms;
        for (int run = 0; run < sizes.ListingRuns; ++run) {
            CliRun listing;
            listing.Share(folder);
            QElapsedTimer timer;
            timer.start();
            listing.Run({"--history", "--format", format}, Environment(QString()));
            ms << MsSince(timer);
            if (listing.Status != 0 || listing.Out.size() < sizes.Rows)
                std::printf("--history: FAILED: %s\n", qPrintable(listing.Err));
        }
        std::printf("--history --format %-5s over %d runs: median %.0f ms (goal under 1 s)\n",
                    format, sizes.Rows, Median(ms));
    }
    // A filter that an index answers, and one that must look at every row.
    for (const QStringList& filter : {QStringList{"--unit", "SN000042"}, QStringList{"--failed"}}) {
        CliRun listing;
        listing.Share(folder);
        QElapsedTimer timer;
        timer.start();
        listing.Run(QStringList{"--history"} + filter, Environment(QString()));
        std::printf("--history %-16s over %d runs: %.0f ms, %lld lines\n",
                    qPrintable(filter.join(' ')), sizes.Rows, MsSince(timer),
                    static_cast<long long>(listing.Out.size()));
    }
    // The window: from opening to its first rows shown, and a filter typed.
    THistoryWindow window;
    QElapsedTimer timer;
    timer.start();
    window.Open(folder.Path(HistoryFileName));
    window.show();
    QCoreApplication::processEvents();
    const double opened = MsSince(timer);
    const int rowsRead = window.Model().rowCount();
    timer.restart();
    window.findChild<QLineEdit*>("FilterBox")->setText(QStringLiteral("SN000042"));
    window.FilterBoxChange();
    QCoreApplication::processEvents();
    std::printf("History window over %d runs: open %.0f ms (%d rows read), filter %.0f ms (%s)\n",
                sizes.Rows, opened, rowsRead, MsSince(timer),
                qPrintable(window.findChild<QLabel*>("RowCount")->text()));
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetUpApplication();
    Sizes sizes;
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--smoke")))
        sizes = {2000, 5, 2, 1};
    else if (arguments.contains(QStringLiteral("--help"))) {
        std::printf("Usage: history-bench [--smoke] [--listing | --side-by-side]\n");
        return 0;
    }
    const bool listing = arguments.contains(QStringLiteral("--listing"));
    const bool sideBySide = arguments.contains(QStringLiteral("--side-by-side"));
    if (!listing && !sideBySide)
        StartAndStretches(sizes);
    if (!sideBySide)
        Listing(sizes);
    if (!listing)
        SideBySide(sizes);
    return 0;
}
