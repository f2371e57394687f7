#include "app/paced_progress.h"

void PacedProgress::Show(QLabel& line, QProgressBar& gauge, const QString& text, int value,
                         bool paced) {
    if (!paced) {
        Release();
        line.setText(text);
        gauge.setValue(value);
        return;
    }
    // A line whose updates another part of the program has turned off is left as it is.
    if (!FHeldLine && line.updatesEnabled()) {
        line.setUpdatesEnabled(false);
        FHeldLine = &line;
    }
    line.setText(text);
    FGauge = &gauge;
    FGaugeValue = value;
}

void PacedProgress::Tick() {
    ++FTicksSinceLine;
    ++FTicksSinceGauge;
    if (FTicksSinceLine >= LineTicks)
        ReleaseLine();
    // The last block's value is not kept waiting.
    if (FGauge && FGaugeValue &&
        (FTicksSinceGauge >= GaugeTicks || *FGaugeValue == FGauge->maximum()))
        GiveGauge();
}

void PacedProgress::Release() {
    ReleaseLine();
    GiveGauge();
}

void PacedProgress::ReleaseLine() {
    // Updates turned on again repaint the line whole, in the window's next pass.
    if (FHeldLine) {
        FHeldLine->setUpdatesEnabled(true);
        FTicksSinceLine = 0;
    }
    FHeldLine = nullptr;
}

void PacedProgress::GiveGauge() {
    if (FGauge && FGaugeValue) {
        // The gauge repaints at once when the value moves it by a pixel or a percent.
        FGauge->setValue(*FGaugeValue);
        FTicksSinceGauge = 0;
    }
    FGaugeValue.reset();
}
