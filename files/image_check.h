#pragma once
// The check of a chosen image before anything is sent: the first line must be an extended
// segment record, and every record after it must be one the block model puts into the unit
// exactly where the file says (hex digits, checksum, byte count, 16-byte data records at
// consecutive offsets from 0 in each of at most two segments).
#include <QByteArray>
#include <QString>

struct ImageCheckResult {
    enum Kind {
        Good,         // usable
        BadFirstLine, // first line shorter than 9 characters: "Bad first line " + line
        BadFormat, // first line not ":" ... "02": "Bad Data File format. Cannot use. Choose again."
        BadRecord, // a later record the block model would flash wrongly
    };
    Kind Result = Good;
    QByteArray FirstLine;
    int LineNo = 0; // for BadRecord: the line, counted from 1
    QString Reason; // for BadRecord: what is wrong, in a technician's words
    // For Good: the number of frames the download sends, counted over the whole image as the
    // block builder reads it.
    int BlockCount = 0;
    // The text for the file panel's message line when not Good.
    QString MessageText() const;
};

// Checks the first line alone (the rules the upload has always applied).
ImageCheckResult CheckFirstLine(const QByteArray& firstLine);

// Checks a whole image given as its lines (without line ends).
ImageCheckResult CheckImageLines(const QList<QByteArray>& lines);

// Reads and checks the file; raises IoError when it cannot be read.
ImageCheckResult CheckImageFile(const QString& fileName);
