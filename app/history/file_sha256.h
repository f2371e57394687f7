#pragma once
// The SHA-256 of a file's bytes, as the history names an image by.
#include <QString>

// Lower-case hexadecimal; empty when it is not a plain file or cannot be read.
QString FileSha256(const QString& path);
