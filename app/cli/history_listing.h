#pragma once
// --history: the runs kept in the upload history, printed as the options choose.
#include "app/cli/cli_options.h"
#include "app/cli/exit_status.h"

#include <cstdio>

// Reads the history at `path` (ProgramDir's when empty) and prints the rows to `out`.
ExitStatus ListHistory(const CliOptions& options, FILE* out, const QString& path = QString());
