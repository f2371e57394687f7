/*
 * Runs one upload from start to stop against a simulated unit and returns its figures as JSON.
 * RunOneUpload sets up a temporary directory, the unit's process, the image and the list, then
 * drives the window to the point of upload and lets the event loop run. A callback on each tick
 * samples CPU time and paints at the download's edges and ends the loop when the engine stops. The
 * tick trace gives the times; the unit's state, flash and traffic log are read after it has
 * stopped. A step that fails returns early with an error.
 */
#include "one_upload.h"

#include "bounds.h"
#include "paint_count.h"
#include "process_usage.h"
#include "support/hex_image.h"
#include "support/sim_process.h"
#include "support/window_driver.h"
#include "tick_trace.h"
#include "traffic_count.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

constexpr const char* ImageName = "BENCH.H86";
// The configuration list of ./run's demonstration: the unit's seventeen mnemonics. The upload
// starts with the first.
constexpr const char* ListFile = "17\r\nUFQ\r\nDFQ\r\nUAT\r\nDAT\r\nAMP\r\nUMU\r\nDMU\r\nCLD\r\n"
                                 "AFR\r\nLCS\r\nLCW\r\nLFL\r\nREF\r\nUSA\r\nDSA\r\nCID\r\nXRF\r\n";

// `blocks` full blocks of seeded data; beyond 64 KiB the rest goes into the second segment.
HexImage::Layout ImageOf(int blocks) {
    constexpr int recordsPerSegment = HexImage::SegmentSize / 16;
    // Eight records of 16 bytes make a 128-byte block. 1000 blocks are 8000 records, which split
    // into 4096 and 3904; 487 blocks are 3896 records and fit in one segment.
    QList<int> segments;
    for (int left = blocks * 8; left > 0; left -= recordsPerSegment)
        segments << std::min(left, recordsPerSegment);
    return HexImage::SeededLayout(segments, 7);
}

bool WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    // Opened without the Text flag, so the CR LF pairs go out as they stand on every platform; a
    // short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

void KeepTrace(const UploadCase& c, const std::vector<TickTrace::Tick>& ticks,
               const QString& trafficLog) {
    QDir().mkpath(c.TraceDir);
    QFile file(QDir(c.TraceDir).filePath(c.Name + "-ticks.csv"));
    if (file.open(QIODevice::WriteOnly)) {
        QTextStream out(&file);
        out << "ms,step,block\n";
        const int64_t first = ticks.empty() ? 0 : ticks.front().Ns;
        for (const auto& t : ticks)
            out << QString::number((t.Ns - first) / 1e6, 'f', 3) << ',' << t.Step << ','
                << t.BlockNo << '\n';
    }
    const QString kept = QDir(c.TraceDir).filePath(c.Name + "-unit.log");
    // QFile::copy refuses to overwrite, so a log kept earlier under the same name must go first.
    QFile::remove(kept);
    QFile::copy(trafficLog, kept);
}

} // namespace

QJsonObject RunOneUpload(const UploadCase& c) {
    QJsonObject out{{"rate", c.Rate}, {"blocks", c.Blocks}, {"fast", c.Fast}};
    // Returns a copy of out, so the figures filled in before a failure stay next to the error.
    const auto fail = [&out](const QString& why) {
        out["error"] = why;
        return out;
    };

    // Declared before sim, and so destroyed after it: the unit's log lies in this directory.
    QTemporaryDir work;
    if (!work.isValid())
        return fail("no working directory");
    const QString trafficLog = work.filePath("unit-traffic.log");
    SimProcess sim({"--baud", QString::number(c.Rate), "--log", trafficLog});
    if (!sim.Start())
        return fail(sim.Error());
    qputenv("UPLOAD_COM1", sim.SlavePath().toLocal8Bit());
    // This changes the directory for the whole process, so c.TraceDir has to be absolute; a
    // relative one would end up inside the temporary directory.
    QDir::setCurrent(work.path());
    const HexImage::Layout image = ImageOf(c.Blocks);
    if (!HexImage::WriteFile(work.filePath(ImageName), image) ||
        !WriteText(work.filePath("MEROCONF.TXT"), ListFile))
        return fail("cannot write the image or the configuration list");

    const int ticksPerBlock = Bounds::TicksPerBlock(c.Rate);
    const double tickBound = Bounds::TickBoundSeconds(c.Blocks, c.Rate);
    auto program = std::make_unique<Program>();
    WindowDriver w(*program, work.path());
    w.FastDownload = c.Fast;
    // The || chain stops at the first step that fails, so no later step runs on a window in the
    // wrong state, and w.Failure is returned as the reason.
    if (!w.Failure.isEmpty() || !w.StartToAddressPanel(1, c.Rate) || !w.UseAddressAbove() ||
        !w.ChooseFile(ImageName))
        return fail(w.Failure);

    // Everything the upload does happens on ticks; the wait ends on the tick that stops the
    // engine, so this process wakes for nothing else than the program would.
    TickTrace trace(program->Form1, std::size_t(tickBound * 20 * 2) + 4000);
    QEventLoop loop;
    double downloadCpu[2] = {0, 0};
    PaintCount paints;
    PaintCount::Totals downloadPaints[2];
    trace.OnTick = [&](const TickTrace::Tick& tick) {
        // Only the first tick seen at step 63 and the first at step 74 are sampled; the test for 0
        // keeps a later return to the step from moving the mark.
        if (tick.Step == 63 && downloadCpu[0] == 0) {
            downloadCpu[0] = ProcessUsage::CpuSeconds();
            downloadPaints[0] = paints.Now();
        }
        if (tick.Step == 74 && downloadCpu[1] == 0) {
            downloadCpu[1] = ProcessUsage::CpuSeconds();
            downloadPaints[1] = paints.Now();
        }
        if (tick.Step == 0)
            loop.quit();
    };
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Three times the tick bound plus three minutes: 100 blocks at 57600 have a bound of 5 s,
    // which gives 195 s.
    limit.start(int(tickBound * 3 * 1000) + 180000);

    const long rssBefore = ProcessUsage::RssKiB();
    const double cpuBefore = ProcessUsage::CpuSeconds();
    const int64_t startNs = ProcessUsage::MonotonicNs();
    if (!w.StartUpload())
        return fail(w.Failure);
    loop.exec();
    const double cpuAfter = ProcessUsage::CpuSeconds();
    const long peakRss = ProcessUsage::PeakRssKiB();
    const long rssAfter = ProcessUsage::RssKiB();

    // Both the engine's stop and the time limit quit the loop; a step other than 0 shows that it
    // was the limit.
    if (program->Form1.Engine.StepNo != 0)
        return fail(QString("the upload did not end within %1 s").arg(limit.interval() / 1000));
    if (!w.Completed())
        return fail("the upload ended with \"" + w.Text("Label2") + "\"");
    const auto& ticks = trace.Ticks();
    const int64_t endNs = ticks.back().Ns;
    const DownloadTicks d = AnalyseDownload(ticks, ticksPerBlock);
    if (!d.Found)
        return fail("no download in the tick trace");

    const double uploadSeconds = (endNs - startNs) / 1e9;
    out["upload_s"] = uploadSeconds;
    out["download_s"] = (d.EndNs - d.StartNs) / 1e9;
    out["download_ticks"] = d.Ticks;
    out["ticks_to_first_block"] = d.TicksToFirst;
    out["blocks_built"] = d.Builds;
    out["ticks_per_block"] = QJsonObject{{"min", d.MinTicksPerBlock},
                                         {"median", d.MedianTicksPerBlock},
                                         {"max", d.MaxTicksPerBlock},
                                         {"line_needs", ticksPerBlock}};
    out["late_blocks"] = d.LateBlocks;
    out["timeout_ticks"] = d.TimeoutTicks;
    out["tick_ms"] = QJsonObject{{"mean", d.MeanTickMs}, {"max", d.MaxTickMs}};
    out["cpu_s"] = cpuAfter - cpuBefore;
    out["cpu_share"] = (cpuAfter - cpuBefore) / uploadSeconds;
    // The floor of 1e-9 keeps a download of no length from dividing by zero.
    out["download_cpu_share"] =
        (downloadCpu[1] - downloadCpu[0]) / std::max(1e-9, (d.EndNs - d.StartNs) / 1e9);
    // What the window repainted while the blocks went: most of the tool's own work then.
    const double builds = std::max(1, d.Builds);
    out["download_paints_per_block"] =
        (downloadPaints[1].Paints - downloadPaints[0].Paints) / builds;
    out["download_painted_pixels_per_block"] =
        (downloadPaints[1].Pixels - downloadPaints[0].Pixels) / builds;
    out["painted_most"] = paints.Busiest(6);
    out["peak_rss_kib"] = double(peakRss);
    out["rss_at_start_kib"] = double(rssBefore);
    out["rss_at_end_kib"] = double(rssAfter);
    // Read now, because the window is gone after program.reset().
    out["report"] = w.Text("Label4");

    // The program goes before the unit, so that the port is closed first.
    program.reset();
    if (!sim.Stop())
        return fail("transceiver-sim did not stop cleanly: " + sim.Diagnostics());
    const QJsonObject state = sim.State();
    out["blocks_received"] = state.value("blocks_received").toInt();
    out["blocks_resent"] = state.value("blocks_resent").toInt();
    out["flash_ok"] = sim.Flash() == HexImage::Flash(image);
    const DownloadTraffic traffic = CountDownloadTraffic(trafficLog);
    if (!traffic.Found)
        return fail("no download in the unit's traffic log");
    out["line_bytes"] = double(traffic.Bytes());
    out["line_bytes_to_unit"] = double(traffic.ToUnit);
    out["line_bytes_from_unit"] = double(traffic.FromUnit);
    out["unit_download_s"] = traffic.UnitSpanSeconds;
    // UFQ is the first mnemonic in ListFile, with which the upload starts; the two must be changed
    // together.
    const UploadBound bound =
        CountUploadBound(trafficLog, "UFQ?", state.value("blocks_received").toInt());
    if (!bound.Found)
        return fail("no upload or no unit timing in the unit's traffic log");
    out["upload_bytes"] = double(bound.Bytes);
    out["upload_line_s"] = bound.LineSeconds;
    out["unit_own_s"] = bound.UnitSeconds;
    out["unit_bound_s"] = bound.Seconds();
    // The trace is kept before the flash is judged, so a run that ends with the wrong flash
    // contents still leaves its files to look into.
    if (!c.TraceDir.isEmpty())
        KeepTrace(c, ticks, trafficLog);
    if (!out["flash_ok"].toBool())
        return fail("the unit's flash does not hold the image");
    return out;
}
