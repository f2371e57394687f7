/*
 * Shows the window, then sets the program directory, adding a slash only where missing.
 */
#include "support/window_driver.h"

WindowDriver::WindowDriver(Program& program, const QString& programDir) : WizardDriver(program) {
    if (!ShowWindow())
        Failure = QStringLiteral("the main window was not shown");
    P.SerialComms.ProgramDir = programDir.endsWith('/') ? programDir : programDir + '/';
}
