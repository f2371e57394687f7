#include "app/backup_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Far more programs than could run side by side on one PC, so a name is always found; the
// bound only keeps a folder in some strange state from being tried for ever.
constexpr int HighestNumber = 9999;

// Whatever stands at the path, a link to nothing included.
bool Taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The commands whole or not at all: they go to a file beside it that replaces the reserved
// (empty) one only once it is complete, so that no one ever reads a half-written backup.
QString WriteCommands(const QString& path, const QList<QByteArray>& commands) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    for (const QByteArray& command : commands) {
        if (file.write(command + "\r\n") < 0)
            break; // the error stays in the file; commit() below refuses
    }
    if (!file.commit())
        return file.errorString();
    return {};
}
} // namespace

QString BackupFileName(const QByteArray& address, const QDateTime& at) {
    return QStringLiteral("Backup-") + QString::fromLatin1(address) + QLatin1Char('-') +
           at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".txt");
}

QString NumberedBackupName(const QString& path, int number) {
    if (number <= 1)
        return path;
    const QString suffix = QStringLiteral(".txt");
    const qsizetype end = path.endsWith(suffix) ? path.size() - suffix.size() : path.size();
    return path.left(end) + QLatin1Char('-') + QString::number(number) + path.mid(end);
}

BackupWritten WriteNewBackup(const QString& path, const QList<QByteArray>& commands) {
    for (int number = 1; number <= HighestNumber; ++number) {
        const QString name = NumberedBackupName(path, number);
        // Created exclusively: of two programs asking for one name at once, one gets it and
        // the other goes on to the next number.
        QFile reserved(name);
        if (!reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (Taken(name))
                continue;
            return {name, reserved.errorString()};
        }
        reserved.close();
        const QString problem = WriteCommands(name, commands);
        if (!problem.isEmpty())
            reserved.remove();
        return {name, problem};
    }
    return {path, QStringLiteral("every name up to %1 is taken")
                      .arg(QFileInfo(NumberedBackupName(path, HighestNumber)).fileName())};
}
