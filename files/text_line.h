#pragma once
// Reading a text file one line at a time as short strings, as the data files are read: a line
// ends at LF (a CR before it is dropped), and a line longer than 255 characters is cut there and
// the rest of it skipped.
#include <QByteArray>
#include <QFile>

// Reads the next line without its line end; empty at the end of the file. Raises IoError when
// the file is not open or reading fails.
QByteArray ReadShortLine(QFile& file);

// Opens `file` for reading under `fileName`; raises IoError when it cannot be opened or is no
// regular file.
void OpenForReading(QFile& file, const QString& fileName);
