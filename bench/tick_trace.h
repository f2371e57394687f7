#pragma once
// A record of every tick of the main window's timer during an upload: when it ran and what the
// engine stood at once its step had run. It listens to the same timer signal as the window,
// connected after the window's own handler, so it sees each tick's outcome in the same
// dispatch and adds no timer or wake-up of its own. With "Fast download" ticked the steps that
// a reply runs between ticks are recorded too, marked as such.
#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

class TForm1;

class TickTrace : public QObject {
public:
    struct Tick {
        int64_t Ns;           // CLOCK_MONOTONIC once the step had run
        int16_t Step;         // StepNo after it
        int32_t BlockNo;      // the block counter after it
        bool Request = false; // a reply's request step between ticks, not a tick
    };

    // Holds room for `expectedTicks` so that the record itself does not grow memory mid-run.
    TickTrace(TForm1& form, std::size_t expectedTicks);

    // Called after each recorded tick (for instance to end a wait when the engine stops).
    std::function<void(const Tick&)> OnTick;

    const std::vector<Tick>& Ticks() const { return FTicks; }

    // Index of the first tick at or after `from` after which StepNo was `step`; -1 if none.
    int FirstWithStep(int16_t step, int from = 0) const;

private:
    TForm1& FForm;
    std::vector<Tick> FTicks;
};

// What the ticks of a download tell: from the step that sent "CCC=" (StepNo became 63; in the
// fast download a request step, after which the first block may already be out) to the tick
// that sent "UPLOAD DONE" (StepNo became 74). The tick figures count ticks alone.
struct DownloadTicks {
    bool Found = false;
    int64_t StartNs = 0;
    int64_t EndNs = 0;
    int Ticks = 0;            // from the "CCC=" tick to the "UPLOAD DONE" tick
    int Builds = 0;           // blocks built (a resend is not one; the closing look is)
    int TicksToFirst = 0;     // from "CCC=" to the first block
    int MinTicksPerBlock = 0; // from one block built to the next
    int MaxTicksPerBlock = 0;
    double MedianTicksPerBlock = 0;
    int LateBlocks = 0;    // blocks that took more ticks than the line needs
    int TimeoutTicks = 0;  // ticks in step 66 (a request that did not come in time)
    double MeanTickMs = 0; // period of the timer during the download
    double MaxTickMs = 0;
};

DownloadTicks AnalyseDownload(const std::vector<TickTrace::Tick>& ticks, int ticksPerBlock);
