#pragma once
// What can stand at a name given as a data file instead of a file, for the tests of its refusal:
// a folder, and where the system has them a FIFO, whose open would wait for a writer for ever.
#include <QList>
#include <QString>

struct NotAFile {
    QString Kind;   // "a folder", "a FIFO": also the row's name
    QString Reason; // the words of the refusal
};

QList<NotAFile> NotAFileKinds();

// Makes one of `kind` at `path`; false when it cannot.
bool MakeNotAFile(const QString& kind, const QString& path);
