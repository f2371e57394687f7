#pragma once
// The wizard driver as the tests use it: the window shown at once, the program directory (where
// "comms.txt" and "Capture.txt" go) in a directory of the test's own.
#include "app/cli/wizard_driver.h"

class WindowDriver : public WizardDriver {
public:
    // Shows the window (its first showing initialises the program state), points the program
    // directory at `programDir` and collects the error boxes of the link and the port
    // component in Boxes instead of showing them.
    WindowDriver(Program& program, const QString& programDir);
};
