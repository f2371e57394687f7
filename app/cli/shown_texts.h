#pragma once
// The texts of the window's progress and status lines as a technician sees them: each one that
// appears is handed to the console, in the window's reading order. They are looked at after
// every tick of the engine and of the comms dialog, after every block request answered between
// ticks, when the callers ask, and the time since the last change tells how long the window has
// shown nothing new. A lost line's return, which the window shows only by its usual texts coming
// back, is said as a line of its own; on a terminal the time the line has been away is counted in
// place meanwhile. The address panel's port line that says again what the comms dialog's line
// said (the same port at the same rate) is left out; it is shown when the rate changes.
#include "app/engine_outcome.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <vector>

class Console;
class QLabel;
class StepEngine;
class TSerialComms;
class WizardDriver;

class ShownTexts : public QObject {
public:
    ShownTexts(WizardDriver& driver, Console& console);

    void Check();
    qint64 MsSinceChange() const { return FChanged.elapsed(); }

private:
    void SayStage();
    void SayLineBack();
    void CountLineAway();
    bool RepeatsPortLine(const QString& shown);

    struct Watched {
        QLabel* Label;
        QString Shown; // its text while it is visible, else empty
        // A label that shows a long text cut has the whole one as its tooltip: that is printed.
        bool WholeInTip = false;
    };
    std::vector<Watched> FWatched;
    Console& FConsole;
    QElapsedTimer FChanged;
    const StepEngine& FEngine;
    const TSerialComms& FLink;
    bool FLineHeld = false;
    EngineStretch FStretch = EngineStretch::Idle;
    QElapsedTimer FLineAway;
    qint64 FAwayShown = -1; // the seconds last counted on the terminal
    QString FPortShown;     // port and rate of the last port line shown
};
