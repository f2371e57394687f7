#include "app/cli/shown_texts.h"

#include "app/cli/console.h"
#include "app/cli/stages.h"
#include "app/cli/wizard_driver.h"
#include "app/step_engine.h"
#include "app/stretch_words.h"

#include "link/scomm2.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

ShownTexts::ShownTexts(WizardDriver& driver, Console& console)
    : FConsole(console), FEngine(driver.P.Form1.Engine), FLink(driver.P.SerialComms) {
    // Top to bottom: the capture line, the default-data notice, the comms dialog's status,
    // the address panel's port, result and link lines, the file panel's message, the run
    // panel's file, time, backup and progress lines, the completion line.
    for (const char* name : {"Label11", "Label23"})
        FWatched.push_back({driver.Main<QLabel>(name), {}});
    FWatched.push_back({driver.Comms<QLabel>("Label7"), {}});
    for (const char* name : {"Label12", "Label8", "Label14", "Label7", "Label15", "Label4",
                             "BackupLine", "Label2", "Label10"})
        FWatched.push_back({driver.Main<QLabel>(name),
                            {},
                            qstrcmp(name, "Label14") == 0 || qstrcmp(name, "Label2") == 0});
    FChanged.start();
    // Connected after the forms' own handlers, so each tick's outcome is seen in its dispatch.
    connect(&driver.P.Form1.Timer1, &QTimer::timeout, this, &ShownTexts::Check);
    connect(&driver.P.SerialComms.Timer1, &QTimer::timeout, this, &ShownTexts::Check);
    // In the fast download replies are also answered between ticks.
    connect(&driver.P.Form1, &TForm1::RequestStepRun, this, &ShownTexts::Check);
}

void ShownTexts::Check() {
    SayStage();
    SayLineBack();
    for (Watched& watched : FWatched) {
        const QLabel* label = watched.Label;
        const QString whole =
            watched.WholeInTip && !label->toolTip().isEmpty() ? label->toolTip() : label->text();
        const QString shown = label->isVisible() ? whole : QString();
        if (shown == watched.Shown)
            continue;
        watched.Shown = shown;
        FChanged.restart();
        if (!shown.isEmpty() && (FConsole.Json() || !RepeatsPortLine(shown)))
            FConsole.Shown(shown, watched.Label->objectName());
    }
    CountLineAway();
}

// "Port open on Com1, at 9600 baud" in the comms dialog, then "Port is open on com1, at 9600
// baud" on the address panel: one line in a terminal.
bool ShownTexts::RepeatsPortLine(const QString& shown) {
    static const QRegularExpression portLine(
        QStringLiteral("^Port (?:is )?open on com(\\S+), at (\\d+) baud$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = portLine.match(shown);
    if (!match.hasMatch())
        return false;
    const QString port = match.captured(1) + QLatin1Char(',') + match.captured(2);
    const bool repeated = port == FPortShown;
    FPortShown = port;
    return repeated;
}

void ShownTexts::SayStage() {
    const EngineStretch stretch = FEngine.Stretch();
    if (stretch == FStretch)
        return;
    FStretch = stretch;
    // Idle between the stretches, and the time-out report, are no stage of their own.
    if (stretch != EngineStretch::Idle && stretch != EngineStretch::TimeoutReport)
        FConsole.Stage(StretchName(stretch), StageOf(FEngine), FEngine.StepNo);
}

void ShownTexts::SayLineBack() {
    const bool held = FEngine.HeldForLostLine();
    // Before the texts that come back with it.
    if (!held && FLineHeld)
        FConsole.LineBack(FLink.Line.Port(), double(FLineAway.elapsed()) / 1000.0);
    if (held && !FLineHeld) {
        FLineAway.start();
        FAwayShown = -1;
        FConsole.LineLost(FLink.Line.Port(), FLink.Line.Reason());
    }
    FLineHeld = held;
}

void ShownTexts::CountLineAway() {
    if (!FLineHeld)
        return;
    // After the lost line's text, below it.
    const qint64 away = FLineAway.elapsed() / 1000;
    if (away == FAwayShown)
        return;
    FAwayShown = away;
    FConsole.Status(QStringLiteral("waiting for %1: %2:%3 away")
                        .arg(FLink.Line.Port())
                        .arg(away / 60)
                        .arg(away % 60, 2, 10, QChar('0')));
}
