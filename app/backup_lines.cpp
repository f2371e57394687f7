#include "app/backup_lines.h"

#include "files/config_list.h"
#include "files/text_line.h"
#include "link/error_report.h"

#include <QFile>

namespace {
bool IsBackupLine(const QByteArray& line) {
    if (line == "FAC=E " || line == "FAC=D ")
        return true;
    return line.size() >= 4 && !IsBadMnemonic(line.left(3)) && line.at(3) == '=';
}
} // namespace

BackupFileLines ReadBackupFile(const QString& path) {
    BackupFileLines read;
    try {
        QFile file;
        OpenForReading(file, path);
        while (!file.atEnd()) {
            const QByteArray line = ReadShortLine(file);
            if (!IsBackupLine(line)) {
                read.Problem = QStringLiteral("%1, line %2: neither a set command (such as "
                                              "\"UFQ=451.2500\") nor \"FAC=E \" or \"FAC=D \": "
                                              "\"%3\"")
                                   .arg(path)
                                   .arg(read.Lines.size() + 1)
                                   .arg(QString::fromLatin1(line));
                return read;
            }
            read.Lines << line;
        }
    } catch (const IoError& error) {
        read.Problem = error.Message();
        return read;
    }
    if (read.Lines.isEmpty())
        read.Problem = QStringLiteral("%1 holds no settings").arg(path);
    return read;
}
