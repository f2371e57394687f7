/*
 * Reads an image through one QFile: Open, then ReadLine until AtEnd, which also holds while no
 * file is open.
 */
#include "files/image_file.h"

#include "files/text_line.h"
#include "link/error_report.h"

void ImageFile::Open(const QString& fileName) {
    OpenForReading(FFile, fileName);
}

bool ImageFile::AtEnd() const {
    return !FFile.isOpen() || FFile.atEnd();
}

QByteArray ImageFile::ReadLine() {
    return ReadShortLine(FFile);
}

void ImageFile::Close() {
    if (!FFile.isOpen())
        return;
    // Forgets earlier read errors, so that only a failure of the close itself raises.
    FFile.unsetError();
    FFile.close();
    if (FFile.error() != QFileDevice::NoError)
        throw IoError(
            QStringLiteral("Cannot close file %1: %2").arg(FFile.fileName(), FFile.errorString()));
}
