#pragma once
// The progress line and the gauge in the fast download. There a block goes every 30 ms or so at
// 57600, and repainting the two for each would cost the window more than sending the blocks.
// The line takes every block's text at once (the terminal front end prints each), but is painted
// every LineTicks ticks, ten times a second, with whatever it shows by then; the gauge takes its
// value every GaugeTicks ticks, about as often as it moves without the box at 57600. Both are
// shown at the first tick after a pause. Without the box a block goes at most once a tick, and
// each change is shown as it comes.
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <optional>

class PacedProgress {
public:
    static constexpr int LineTicks = 2;
    static constexpr int GaugeTicks = 4;

    void Show(QLabel& line, QProgressBar& gauge, const QString& text, int value, bool paced);
    // A tick of the main window's timer: the line and the gauge are shown when due.
    void Tick();
    // Everything held back is shown now: when the engine stops, and before a new download.
    void Release();

private:
    void ReleaseLine();
    void GiveGauge();

    QPointer<QLabel> FHeldLine; // its updates turned off here since its last change
    QPointer<QProgressBar> FGauge;
    std::optional<int> FGaugeValue; // not given to the gauge yet
    int FTicksSinceLine = LineTicks;
    int FTicksSinceGauge = GaugeTicks;
};
