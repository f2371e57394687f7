#include "app/backup_file.h"

#include <QSaveFile>

QString BackupFileName(const QByteArray& address, const QDateTime& at) {
    return QStringLiteral("Backup-") + QString::fromLatin1(address) + QLatin1Char('-') +
           at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".txt");
}

QString WriteBackupCommands(const QString& path, const QList<QByteArray>& commands) {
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
