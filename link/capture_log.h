#pragma once
// The capture log "Capture.txt": one line per entry, with the time of day, a tag and the text,
// carriage returns and line feeds made visible, repeats left out, factory mode lines described.
#include "link/error_report.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

// Rewrites one capture line: LF and CR made visible (the first four and six), factory mode
// commands and replies replaced by a fixed description.
QByteArray AnnotateCaptureText(const QByteArray& Line);

// A time format with its time zone left out (with the blanks before it); quoted text is kept.
QString TimeFormatWithoutZone(const QString& format);

class CaptureLog {
public:
    // The time text of an entry; by default the system's long time format without time zone.
    std::function<QByteArray()> TimeText;
    // Put after the time of every entry, so that the entries of one program can be told from
    // another's in a log they share ("{4711}", the process); empty: none.
    QByteArray RunMark;

    CaptureLog();
    bool IsOpen() const;
    // Opens (appending) or creates the file and writes "[start]". Raises IoError on failure,
    // leaving the log closed.
    void Open(const QString& fileName);
    void Close(); // nothing is held back, so closing loses no line
    // Writes one entry unless it is incomplete incoming text or repeats the last line. A failed
    // write raises IoError once and closes the log; later entries are not written.
    void Write(const QByteArray& Text, const QByteArray& Tag);
    const QByteArray& LastCaptureLine() const { return FLastCaptureLine; }

private:
    QFile FFile;
    QByteArray FLastCaptureLine;
};
