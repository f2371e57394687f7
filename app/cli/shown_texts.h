#pragma once
// The texts of the window's progress and status lines as a technician sees them: each one that
// appears is handed to the console, in the window's reading order. They are looked at after
// every tick of the engine and of the comms dialog, when the callers ask, and the time since
// the last change tells how long the window has shown nothing new.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <vector>

class Console;
class QLabel;
class WizardDriver;

class ShownTexts : public QObject {
public:
    ShownTexts(WizardDriver& driver, Console& console);

    void Check();
    qint64 MsSinceChange() const { return FChanged.elapsed(); }

private:
    struct Watched {
        QLabel* Label;
        QString Shown; // its text while it is visible, else empty
    };
    std::vector<Watched> FWatched;
    Console& FConsole;
    QElapsedTimer FChanged;
};
