#pragma once
// Writing a whole buffer to a file, with the system's reason when it cannot be done.
#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Writes all of `data`; empty on success, else why not. A short write (a full disk takes what
// fits) sets no error of its own, so the rest is written again until the system refuses it
// and says why; the file is best opened unbuffered, so that every refusal shows here and not
// at a later flush.
QString WriteWhole(QFileDevice& file, const QByteArray& data);
