#pragma once
// Whether a name given as a data file (an image, a configuration list, a backup file) is a file
// that can be read. Anything else is refused before it is opened: opening a FIFO waits for a
// writer for ever, and a device or a pipe never comes to an end.
#include <QString>

// Why `path` is no file to read ("it is a folder, not a file"); empty when it is a regular file,
// a link to one, or when nothing is there (which the caller reports in its own words).
QString NotARegularFile(const QString& path);
