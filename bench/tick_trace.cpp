/*
 * Records every Timer1 tick and every requested step of the form as a time, step number and block
 * number, then works out the pace of a download from such a record. The trace only listens, and
 * hands each entry to OnTick once it is stored. AnalyseDownload is a separate pass over a list of
 * entries: the first one at step 63 or 65 opens the download, the first later tick at step 74
 * closes it, and changes of the block number in between mark the blocks.
 */
#include "tick_trace.h"

#include "app/form1.h"
#include "process_usage.h"

#include <algorithm>
#include <iterator>

TickTrace::TickTrace(TForm1& form, std::size_t expectedTicks) : FForm(form) {
    FTicks.reserve(expectedTicks);
    connect(&FForm.Timer1, &QTimer::timeout, this, [this] {
        const Tick tick{ProcessUsage::MonotonicNs(), FForm.Engine.StepNo,
                        FForm.Engine.Block.BlockNo};
        FTicks.push_back(tick);
        if (OnTick)
            OnTick(tick);
    });
    connect(&FForm, &TForm1::RequestStepRun, this, [this] {
        const Tick step{ProcessUsage::MonotonicNs(), FForm.Engine.StepNo,
                        FForm.Engine.Block.BlockNo, true};
        FTicks.push_back(step);
        if (OnTick)
            OnTick(step);
    });
}

// The index counts requested steps too; a negative from starts at 0.
int TickTrace::FirstWithStep(int16_t step, int from) const {
    for (int i = std::max(from, 0); i < int(FTicks.size()); ++i)
        if (FTicks[i].Step == step)
            return i;
    return -1;
}

DownloadTicks AnalyseDownload(const std::vector<TickTrace::Tick>& entries, int ticksPerBlock) {
    DownloadTicks d;
    int64_t startNs = -1;
    // Requested steps count here, since one can open the download before the first timer tick
    // does; everything counted below uses timer ticks only.
    for (const TickTrace::Tick& e : entries)
        if (e.Step == 63 || e.Step == 65) {
            startNs = e.Ns;
            break;
        }
    std::vector<TickTrace::Tick> ticks;
    ticks.reserve(entries.size());
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(ticks),
                 [](const TickTrace::Tick& e) { return !e.Request; });
    int start = -1;
    for (int i = 0; i < int(ticks.size()) && start < 0; ++i)
        if (ticks[i].Step == 63 || ticks[i].Step == 65)
            start = i;
    int end = -1;
    for (int i = std::max(start, 0); start >= 0 && i < int(ticks.size()) && end < 0; ++i)
        if (ticks[i].Step == 74)
            end = i;
    if (start < 0 || end < 0)
        return d;
    d.Found = true;
    d.StartNs = std::min(startNs, ticks[start].Ns);
    d.EndNs = ticks[end].Ns;
    d.Ticks = end - start;

    std::vector<int> perBlock;
    // Block numbers 0 0 0 1 1 2 2 2 3 from the start move at offsets 3, 5 and 8: TicksToFirst is
    // 3, perBlock holds 2 and 3, and Builds is 3. With ticksPerBlock at 2, one block is late.
    int lastBuild = -1;
    for (int i = start + 1; i <= end; ++i) {
        if (ticks[i].Step == 66)
            ++d.TimeoutTicks;
        if (ticks[i].BlockNo == ticks[i - 1].BlockNo)
            continue;
        // The counter moves with every block built, including the last look that finds the
        // image at its end and sends nothing: the ticks between two moves are those a block
        // took from being sent to the tick that found the unit's request for the next.
        if (lastBuild < 0)
            d.TicksToFirst = i - start;
        else
            perBlock.push_back(i - lastBuild);
        lastBuild = i;
        ++d.Builds;
    }
    if (!perBlock.empty()) {
        std::vector<int> sorted = perBlock;
        std::sort(sorted.begin(), sorted.end());
        d.MinTicksPerBlock = sorted.front();
        d.MaxTicksPerBlock = sorted.back();
        const std::size_t n = sorted.size();
        d.MedianTicksPerBlock = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
        d.LateBlocks = int(std::count_if(perBlock.begin(), perBlock.end(),
                                         [ticksPerBlock](int t) { return t > ticksPerBlock; }));
    }
    double maxMs = 0;
    for (int i = start + 1; i <= end; ++i)
        maxMs = std::max(maxMs, (ticks[i].Ns - ticks[i - 1].Ns) / 1e6);
    d.MaxTickMs = maxMs;
    d.MeanTickMs = d.Ticks > 0 ? (d.EndNs - d.StartNs) / 1e6 / d.Ticks : 0;
    return d;
}
