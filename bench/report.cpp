/*
 * Turns the raw JSON objects of the upload runs and start-ups into one summary object, and that
 * object into text. Summary builds it in a fixed order: each case is reduced to spreads, cases of
 * one rate and mode are then compared across image sizes, and the goals are judged last from all
 * of that. A case without runs carries no measured figures, and later steps skip it or print it as
 * failed. Table reads nothing but the finished object, so the JSON keys tie the two halves
 * together.
 */
#include "report.h"

#include "bounds.h"
#include "statistics.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <functional>
#include <map>

namespace {

// What an upload must reach.
constexpr double TickBoundLimit = 1.05;
constexpr double CpuShareLimit = 0.02;
// In the fast download the line is the bound. Besides the bytes, each block has the turnaround
// (2 ms) and the unit's writing time (2 ms): a larger share of a block's time at the higher rates.
constexpr double FastCpuShareLimit = 0.03;
// The step lies just above 19200: that rate itself still gets 1.05, while 57600 gets 1.2.
double FastLineBoundLimit(int rate) {
    return rate > 19200 ? 1.2 : 1.05;
}
// The whole upload in the fast download, against what the line and the unit need for it: the
// fixed gaps that stay (the turnaround after every reply, the pauses for the unit's changes of
// rate and mode) weigh more at the higher rates.
double FastUnitBoundLimit(int rate) {
    return rate > 19200 ? 1.15 : 1.08;
}
// Held against the highest peak of any single run, where the ratios and CPU shares are held
// against medians.
constexpr double PeakMemoryLimitMiB = 80;
constexpr double FlatMemoryLimitMiB = 2; // growth from the smallest image to the largest
constexpr double StartupLimitMs = 300;

using Figure = std::function<double(const QJsonObject&)>;

// Works the figure out for each run first and summarises afterwards, so a ratio's median is the
// median of the runs' own ratios, not the ratio of two medians. No runs give a Spread of zeros.
Spread Over(const QList<QJsonObject>& runs, const Figure& figure) {
    QList<double> values;
    for (const QJsonObject& run : runs)
        values << figure(run);
    return Summarise(values);
}

// A missing key or a value that is no number reads as 0, so a misspelt key shows up as a zero
// figure, not as an error.
double Number(const QJsonObject& run, const char* key) {
    return run.value(key).toDouble();
}

QJsonObject CaseSummary(const CaseRuns& c) {
    const double tickBound = Bounds::TickBoundSeconds(c.Blocks, c.Rate);
    const double oldTool = Bounds::OldToolSeconds(c.Blocks, c.Rate);
    const auto download = [](const QJsonObject& r) { return Number(r, "download_s"); };
    // The line bound comes from the bytes each run reported, so it can differ from run to run and
    // is worked out anew inside the ratio.
    const auto lineBound = [&c](const QJsonObject& r) {
        return Bounds::LineSeconds(int64_t(Number(r, "line_bytes")), c.Rate);
    };
    const auto field = [](const char* key) {
        return [key](const QJsonObject& r) { return Number(r, key); };
    };
    QJsonObject s{{"rate", c.Rate},
                  {"blocks", c.Blocks},
                  {"mode", ModeName(c.Fast)},
                  {"runs", int(c.Runs.size())},
                  {"errors", QJsonArray::fromStringList(c.Errors)},
                  {"tick_bound_s", tickBound},
                  {"ticks_per_block_needed", Bounds::TicksPerBlock(c.Rate)},
                  {"old_tool_s", oldTool}};
    // Stopping here keeps figures that would all be zero out of the summary; readers must check
    // runs before using any of the keys below.
    if (c.Runs.isEmpty())
        return s;
    s["line_bound_s"] = Over(c.Runs, lineBound).Json();
    s["download_s"] = Over(c.Runs, download).Json();
    s["upload_s"] = Over(c.Runs, field("upload_s")).Json();
    s["ratio_line"] =
        Over(c.Runs, [&](const QJsonObject& r) { return download(r) / lineBound(r); }).Json();
    s["ratio_tick"] =
        Over(c.Runs, [&](const QJsonObject& r) { return download(r) / tickBound; }).Json();
    s["unit_bound_s"] = Over(c.Runs, field("unit_bound_s")).Json();
    s["ratio_unit"] = Over(c.Runs, [](const QJsonObject& r) {
                          return Number(r, "upload_s") / Number(r, "unit_bound_s");
                      }).Json();
    s["ratio_old_tool"] =
        Over(c.Runs, [&](const QJsonObject& r) { return download(r) / oldTool; }).Json();
    s["ratio_old_tool_upload"] =
        Over(c.Runs, [&](const QJsonObject& r) { return Number(r, "upload_s") / oldTool; }).Json();
    // The download time divided evenly over the blocks: 20 s for 400 blocks give 50 ms.
    s["ms_per_block"] =
        Over(c.Runs, [&](const QJsonObject& r) { return download(r) * 1000 / c.Blocks; }).Json();
    s["cpu_share"] = Over(c.Runs, field("cpu_share")).Json();
    s["download_cpu_share"] = Over(c.Runs, field("download_cpu_share")).Json();
    s["peak_rss_mib"] =
        Over(c.Runs, [](const QJsonObject& r) { return Number(r, "peak_rss_kib") / 1024; }).Json();
    s["late_blocks"] = Over(c.Runs, field("late_blocks")).Json();
    s["timeout_ticks"] = Over(c.Runs, field("timeout_ticks")).Json();
    s["blocks_resent"] = Over(c.Runs, field("blocks_resent")).Json();
    // tick_ms is a nested object already reduced within the run, so this spread is of each run's
    // longest tick, and its median is a typical worst tick, not an average tick.
    s["max_tick_ms"] = Over(c.Runs, [](const QJsonObject& r) {
                           return r.value("tick_ms").toObject().value("max").toDouble();
                       }).Json();
    s["mean_tick_ms"] = Over(c.Runs, [](const QJsonObject& r) {
                            return r.value("tick_ms").toObject().value("mean").toDouble();
                        }).Json();
    return s;
}

// Reads a spread that CaseSummary stored; a key the case lacks gives 0, which is why callers pass
// only cases with runs.
double Median(const QJsonObject& caseSummary, const char* key) {
    return caseSummary.value(key).toObject().value("median").toDouble();
}

double Worst(const QJsonObject& caseSummary, const char* key) {
    return caseSummary.value(key).toObject().value("max").toDouble();
}

// Per rate and mode: time per block and peak memory across the image sizes.
QJsonArray Linearity(const QJsonArray& cases) {
    // Groups keep the order in which the cases first name them. A group enters only through a case
    // with runs, so the list built for it below is never empty and front() and back() are valid.
    QList<QPair<int, QString>> groups;
    for (const auto& value : cases) {
        const QJsonObject c = value.toObject();
        const QPair<int, QString> group{c.value("rate").toInt(), c.value("mode").toString()};
        if (!groups.contains(group) && c.value("runs").toInt() > 0)
            groups << group;
    }
    QJsonArray out;
    for (const auto& [rate, mode] : groups) {
        QList<QJsonObject> sized;
        for (const auto& value : cases) {
            const QJsonObject c = value.toObject();
            if (c.value("rate").toInt() == rate && c.value("mode").toString() == mode &&
                c.value("runs").toInt() > 0)
                sized << c;
        }
        // The order matters: front() and back() stand for the smallest and largest image from here
        // on.
        std::sort(sized.begin(), sized.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value("blocks").toInt() < b.value("blocks").toInt();
        });
        QList<double> perBlock;
        QJsonArray sizes;
        for (const QJsonObject& c : sized) {
            perBlock << Median(c, "ms_per_block");
            sizes.append(QJsonObject{{"blocks", c.value("blocks")},
                                     {"ms_per_block", Median(c, "ms_per_block")},
                                     {"peak_rss_mib", Median(c, "peak_rss_mib")}});
        }
        const Spread s = Summarise(perBlock);
        // What one more block adds to the whole upload, and what the upload costs besides.
        const int fewest = sized.front().value("blocks").toInt();
        // The slope uses the smallest and largest image only; sizes between them do not count.
        // Uploads of 5 s for 100 blocks and 13 s for 300 give 8000 / 200 = 40 ms per extra block,
        // and a fixed part of 5 - 0.040 * 100 = 1 s. A single size leaves no slope, so the guard
        // avoids a division by zero and the whole upload counts as fixed.
        const int extraBlocks = sized.back().value("blocks").toInt() - fewest;
        const double perExtra =
            extraBlocks > 0
                ? (Median(sized.back(), "upload_s") - Median(sized.front(), "upload_s")) * 1000 /
                      extraBlocks
                : 0;
        out.append(QJsonObject{
            {"rate", rate},
            {"mode", mode},
            {"sizes", sizes},
            {"ms_per_block_relative_spread", s.Relative()},
            {"upload_ms_per_extra_block", perExtra},
            {"upload_fixed_s", Median(sized.front(), "upload_s") - perExtra / 1000 * fewest},
            {"memory_growth_mib",
             Median(sized.back(), "peak_rss_mib") - Median(sized.front(), "peak_rss_mib")}});
    }
    return out;
}

// The caller decides met, since some limits may be reached exactly and others must be undercut.
QJsonObject Goal(double limit, double value, bool met, const QString& what) {
    return {{"limit", limit}, {"value", value}, {"met", met}, {"what", what}};
}

// Takes the worst case for each goal, but mostly the median within a case: runs with ratios 1.01,
// 1.02 and 1.20 count as 1.02, so one slow run does not break a limit of 1.05. Peak memory is the
// exception and takes the highest run.
QJsonObject Goals(const QJsonArray& cases, const QJsonArray& linearity, const QJsonObject& start) {
    double ratioTick = 0, cpu = 0, fastCpu = 0, memory = 0, growth = 0;
    bool anyTick = false, anyFast = false;
    std::map<int, double> fastRatioLine; // by rate
    std::map<int, double> fastRatioUnit; // by rate, 487 blocks
    for (const auto& value : cases) {
        const QJsonObject c = value.toObject();
        // Its absent figures would read as 0 and pass every limit, so a failed case must not set
        // the flag for its mode.
        if (c.value("runs").toInt() == 0)
            continue;
        memory = std::max(memory, Worst(c, "peak_rss_mib"));
        if (c.value("mode").toString() == ModeName(true)) {
            anyFast = true;
            double& ratio = fastRatioLine[c.value("rate").toInt()];
            ratio = std::max(ratio, Median(c, "ratio_line"));
            // Other sizes do not feed the unit goal; a rate with no case of 487 blocks gets no
            // entry and so no goal.
            if (c.value("blocks").toInt() == 487) {
                double& unit = fastRatioUnit[c.value("rate").toInt()];
                unit = std::max(unit, Median(c, "ratio_unit"));
            }
            fastCpu = std::max(fastCpu, Median(c, "cpu_share"));
        } else {
            anyTick = true;
            ratioTick = std::max(ratioTick, Median(c, "ratio_tick"));
            cpu = std::max(cpu, Median(c, "cpu_share"));
        }
    }
    // Growth starts at 0, so memory that shrinks towards the larger image, say by 1 MiB, is
    // reported as 0.
    for (const auto& value : linearity)
        growth = std::max(growth, value.toObject().value("memory_growth_mib").toDouble());
    QJsonObject goals;
    // Goals appear only for what was measured. Without the flag, an unmeasured mode would stand at
    // 0 and be shown as met.
    if (anyTick) {
        goals["download_within_tick_bound"] =
            Goal(TickBoundLimit, ratioTick, ratioTick <= TickBoundLimit,
                 "tick: largest median download time / tick bound");
        goals["cpu_share"] = Goal(CpuShareLimit, cpu, cpu < CpuShareLimit,
                                  "tick: largest median CPU time / wall time of an upload");
    }
    if (anyFast) {
        for (const auto& [rate, ratio] : fastRatioLine) {
            const double limit = FastLineBoundLimit(rate);
            goals[QString("fast_download_within_line_bound_%1").arg(rate)] =
                Goal(limit, ratio, ratio <= limit,
                     QString("fast: largest median download time / line bound at %1").arg(rate));
        }
        for (const auto& [rate, ratio] : fastRatioUnit) {
            const double limit = FastUnitBoundLimit(rate);
            goals[QString("fast_upload_within_unit_bound_%1").arg(rate)] =
                Goal(limit, ratio, ratio <= limit,
                     QString("fast: median whole upload / line and unit bound at %1, 487 blocks")
                         .arg(rate));
        }
        goals["fast_cpu_share"] = Goal(FastCpuShareLimit, fastCpu, fastCpu < FastCpuShareLimit,
                                       "fast: largest median CPU time / wall time of an upload");
    }
    if (anyTick || anyFast) {
        goals["peak_memory_mib"] = Goal(PeakMemoryLimitMiB, memory, memory < PeakMemoryLimitMiB,
                                        "largest peak resident memory of any run");
        goals["memory_flat_mib"] =
            Goal(FlatMemoryLimitMiB, growth, growth <= FlatMemoryLimitMiB,
                 "peak memory growth from the smallest to the largest image");
    }
    if (start.value("runs").toInt() > 0) {
        const double ms = start.value("median").toDouble();
        goals["startup_ms"] = Goal(StartupLimitMs, ms, ms < StartupLimitMs,
                                   "median start to shown window, offscreen");
    }
    return goals;
}

QString Fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// "median ±half-range", the half-range left out for a single run.
QString WithSpread(const QJsonObject& spread, int decimals) {
    const double median = spread.value("median").toDouble();
    if (spread.value("runs").toInt() < 2)
        return Fixed(median, decimals);
    // Half the full range, not a distance from the median: 10.3 with a smallest of 10.0 and a
    // largest of 10.4 prints as 10.30 ±0.20 at two decimals.
    const double half = (spread.value("max").toDouble() - spread.value("min").toDouble()) / 2;
    return Fixed(median, decimals) + " ±" + Fixed(half, decimals);
}

} // namespace

// The same words are stored in the summary and compared in Goals and Table, so they must come from
// here on both sides.
QString ModeName(bool fast) {
    return fast ? QStringLiteral("fast") : QStringLiteral("tick");
}

// Can be called again as runs come in: everything is worked out from the lists passed, and the
// goals then judge only the runs so far.
QJsonObject Summary(const QList<CaseRuns>& cases, const StartupRuns& startups, bool complete) {
    QJsonArray summaries;
    for (const CaseRuns& c : cases)
        summaries.append(CaseSummary(c));
    // The spread of the times forms the object itself, and the memory and errors are added to it,
    // so its runs is the count of measured times.
    QJsonObject start = Summarise(startups.Ms).Json();
    start["rss_kib"] = Summarise(startups.RssKiB).Json();
    start["errors"] = QJsonArray::fromStringList(startups.Errors);
    const QJsonArray linearity = Linearity(summaries);
    return {{"date", QDateTime::currentDateTime().toString(Qt::ISODate)},
            {"machine", QSysInfo::prettyProductName() + ", " + QSysInfo::currentCpuArchitecture() +
                            ", " + QString::number(QThread::idealThreadCount()) + " CPUs"},
            {"complete", complete},
            {"cases", summaries},
            {"startup_ms", start},
            {"linearity", linearity},
            {"goals", Goals(summaries, linearity, start)}};
}

QString Table(const QJsonObject& summary) {
    // The order must match the cells of a full row below; widths is sized from this list, so no
    // row may be longer than it.
    const QStringList head{"rate",   "blocks",   "mode",  "download s",    "upload s",
                           "x line", "x tick",   "x old", "upload x unit", "ms/block",
                           "CPU %",  "peak MiB", "late",  "runs"};
    QList<QStringList> rows{head};
    for (const auto& value : summary.value("cases").toArray()) {
        const QJsonObject c = value.toObject();
        const auto spread = [&c](const char* key) { return c.value(key).toObject(); };
        if (c.value("runs").toInt() == 0) {
            // A failed case has four cells instead of fourteen, which is why the loops below run
            // to each row's own size.
            rows << QStringList{QString::number(c.value("rate").toInt()),
                                QString::number(c.value("blocks").toInt()),
                                c.value("mode").toString(), "failed"};
            continue;
        }
        // A copy is scaled to percent, 0.0153 becoming 1.53; runs stays as it is because
        // WithSpread reads it to decide on the half-range.
        QJsonObject cpu = spread("cpu_share");
        for (const char* key : {"median", "min", "max"})
            cpu[key] = cpu.value(key).toDouble() * 100;
        // A late block is one that missed its tick: the fast download waits for none.
        const bool fast = c.value("mode").toString() == ModeName(true);
        rows << QStringList{QString::number(c.value("rate").toInt()),
                            QString::number(c.value("blocks").toInt()),
                            c.value("mode").toString(),
                            WithSpread(spread("download_s"), 2),
                            WithSpread(spread("upload_s"), 1),
                            WithSpread(spread("ratio_line"), 2),
                            WithSpread(spread("ratio_tick"), 3),
                            WithSpread(spread("ratio_old_tool"), 2),
                            WithSpread(spread("ratio_unit"), 3),
                            WithSpread(spread("ms_per_block"), 1),
                            WithSpread(cpu, 2),
                            WithSpread(spread("peak_rss_mib"), 1),
                            fast ? QString("-")
                                 : Fixed(spread("late_blocks").value("median").toDouble(), 0),
                            QString::number(c.value("runs").toInt())};
    }
    QList<int> widths(head.size(), 0);
    for (const QStringList& row : rows)
        for (int i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], int(row[i].size()));
    QString text;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (int i = 0; i < row.size(); ++i)
            cells << row[i].rightJustified(widths[i]);
        text += cells.join("  ") + '\n';
    }
    const QJsonObject start = summary.value("startup_ms").toObject();
    if (start.value("runs").toInt() > 0)
        text += QString("\nstart to shown window: %1 ms (%2 start-ups)\n")
                    .arg(WithSpread(start, 0))
                    .arg(start.value("runs").toInt());
    for (const auto& value : summary.value("linearity").toArray()) {
        const QJsonObject l = value.toObject();
        QStringList perBlock;
        for (const auto& size : l.value("sizes").toArray())
            perBlock << Fixed(size.toObject().value("ms_per_block").toDouble(), 1);
        // Each arg() fills the lowest-numbered marker left, so the calls must follow the
        // numbering, and a lone % is kept as text.
        text += QString("linearity at %1, %2: download ms/block %3 (spread %4 %); upload %5 s + "
                        "%6 ms/block; peak memory grows %7 MiB\n")
                    .arg(l.value("rate").toInt())
                    .arg(l.value("mode").toString())
                    .arg(perBlock.join(" / "))
                    .arg(Fixed(l.value("ms_per_block_relative_spread").toDouble() * 100, 1))
                    .arg(Fixed(l.value("upload_fixed_s").toDouble(), 1))
                    .arg(Fixed(l.value("upload_ms_per_extra_block").toDouble(), 1))
                    .arg(Fixed(l.value("memory_growth_mib").toDouble(), 1));
    }
    const QJsonObject goals = summary.value("goals").toObject();
    // QJsonObject iterates in key order as text, so of two rates in the same goal 115200 comes
    // before 57600.
    for (auto it = goals.begin(); it != goals.end(); ++it) {
        const QJsonObject g = it.value().toObject();
        text += QString("goal %1: %2 (%3; limit %4) %5\n")
                    .arg(it.key())
                    .arg(g.value("met").toBool() ? "met" : "NOT MET")
                    .arg(QString::number(g.value("value").toDouble(), 'g', 4))
                    .arg(QString::number(g.value("limit").toDouble(), 'g', 4))
                    .arg(g.value("what").toString());
    }
    if (!summary.value("complete").toBool())
        text += "(partial: runs are still to come)\n";
    return text;
}
