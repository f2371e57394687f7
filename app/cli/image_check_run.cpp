#include "app/cli/image_check_run.h"

#include "app/cli/console.h"
#include "app/cli/json_events.h"
#include "app/program.h"
#include "app/program_dir.h"

#include <QLabel>

namespace {
ExitStatus Check(const CliOptions& options, Console& console, Program& p) {
    // A file that cannot be read is said once, from the check's outcome, never in a box.
    p.SerialComms.Errors.Show = [](const QString&) {};
    p.SerialComms.Serial1.ErrorBox = [](const QString&) {};
    // The rate of the expected time; the port stays closed.
    p.SerialComms.Serial1.SetBaudrate(uint16_t(options.Baud > 0 ? options.Baud : 9600));
    p.Form2.ChosenFileName = options.Check;
    StepEngine& engine = p.Form1.Engine;
    p.History.Begin(QStringLiteral("check"));
    SayRunBegun(console, p.History);
    engine.StepNo = 41;
    for (int tick = 0; tick < 10 && engine.StepNo != 0; ++tick)
        engine.Tick();
    const auto text = [&p](const char* label) {
        return p.Form1.findChild<QLabel*>(QLatin1String(label))->text();
    };
    const EngineOutcome& outcome = engine.Outcome;
    switch (outcome.Ending) {
    case EngineEnding::ImageGood:
        console.Line(text("Label15"));
        console.Line(QStringLiteral("Block count: %1").arg(engine.Block.BlockCount));
        console.Line(text("Label4"));
        return ExitStatus::Complete;
    case EngineEnding::ImageRefused:
    case EngineEnding::FileError:
        console.Line(outcome.Description);
        return ExitStatus::FileCheckFailed;
    default:
        console.Problem(QStringLiteral("the file check did not end (step %1)").arg(engine.StepNo));
        return ExitStatus::Fault;
    }
}
} // namespace

ExitStatus CheckImageOnly(const CliOptions& options, Console& console) {
    Program p;
    // The window is never shown, so the history's folder is set here.
    p.SerialComms.ProgramDir = ProgramDirectory();
    p.History.OnProblem = [&console](const QString& problem) { console.Problem(problem); };
    if (options.HistoryDb)
        p.History.UseServer(*options.HistoryDb);
    p.History.Enable();
    const ExitStatus status = Check(options, console, p);
    p.History.Finish(int(status));
    SayRunEnd(console, int(status), p.History);
    return status;
}
