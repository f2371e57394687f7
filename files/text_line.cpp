#include "files/text_line.h"

#include "files/regular_file.h"
#include "link/error_report.h"
#include "link/short_string.h"

void OpenForReading(QFile& file, const QString& fileName) {
    if (file.isOpen())
        file.close();
    file.setFileName(fileName);
    // Looked at before the open, which would wait for ever on a FIFO.
    if (const QString notAFile = NotARegularFile(fileName); !notAFile.isEmpty())
        throw IoError(QStringLiteral("Cannot open file %1: %2").arg(fileName, notAFile));
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot open file %1: %2").arg(fileName, file.errorString()));
}

QByteArray ReadShortLine(QFile& file) {
    if (!file.isOpen())
        throw IoError(QStringLiteral("File not open: %1").arg(file.fileName()));
    // Only the first 256 characters are kept: one more than a short string holds, so that a CR
    // right after the 255th is told apart from the end of the line.
    constexpr qsizetype Kept = ShortString::MaxLength + 1;
    QByteArray head;
    qsizetype length = 0;
    char last = 0;
    file.unsetError();
    for (;;) {
        QByteArray piece = file.readLine(4096);
        if (file.error() != QFileDevice::NoError)
            throw IoError(
                QStringLiteral("Cannot read file %1: %2").arg(file.fileName(), file.errorString()));
        if (piece.isEmpty())
            break;
        const bool ended = piece.endsWith('\n');
        if (ended)
            piece.chop(1);
        if (!piece.isEmpty()) {
            if (head.size() < Kept)
                head.append(piece.left(Kept - head.size()));
            length += piece.size();
            last = piece.back();
        }
        if (ended)
            break;
    }
    if (last == '\r')
        --length;
    return head.left(qMin<qsizetype>(length, ShortString::MaxLength));
}
