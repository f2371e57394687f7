#pragma once
// The backup of a unit's settings on disk: the set commands the restore will send, one per
// line, so that a technician whose PC died during an upload can enter them again by hand.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// "Backup-0001-20261222-101500.txt": the unit's address and the local time of the backup.
QString BackupFileName(const QByteArray& address, const QDateTime& at);

// The name `path` when `number` is 1, else with "-<number>" before its ".txt":
// "Backup-0001-20261222-101500-2.txt".
QString NumberedBackupName(const QString& path, int number);

struct BackupWritten {
    QString Path;    // the file written; on a failure the name it was to have
    QString Problem; // empty on success, otherwise the reason
};

// Writes `commands` into a new file of its own, never over another: named `path`, or when that
// name is taken (another program's backup of a unit at the same address in the same second),
// the first free numbered name. The file holds all the commands or, after a failure, nothing
// of this write is left.
BackupWritten WriteNewBackup(const QString& path, const QList<QByteArray>& commands);
