#pragma once
// --check: an image put through the window's own file check (steps 41 and 42) with no port
// opened, for a release engineer who has no unit at hand.
#include "app/cli/cli_options.h"
#include "app/cli/exit_status.h"

class Console;

ExitStatus CheckImageOnly(const CliOptions& options, Console& console);
