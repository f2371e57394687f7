#pragma once
// The firmware image as the upload reads it: a text file of Intel hexadecimal records, one per
// line, read line by line as short strings (a longer line is cut at 255 characters and the rest
// of it skipped).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

class ImageFile {
public:
    // Opens the file for reading; raises IoError when it cannot be opened.
    void Open(const QString& fileName);
    bool IsOpen() const { return FFile.isOpen(); }
    bool AtEnd() const; // no further line to read
    // Reads the next line without its line end (CR LF or LF); raises IoError on a read failure.
    QByteArray ReadLine();
    void Close(); // releases the file; raises IoError when that fails
    QString FileName() const { return FFile.fileName(); }

private:
    QFile FFile;
};

// The estimated number of download blocks of an image of `fileSize` bytes: eight 16-byte records,
// 45 bytes each with CR LF, make a block of 360 bytes. Kept in 16 bits as the counter is.
inline int16_t EstimatedBlockCount(qint64 fileSize) {
    return static_cast<int16_t>(fileSize / 360);
}
