#pragma once
// The backup of a unit's settings on disk: the set commands the restore will send, one per
// line, so that a technician whose PC died during an upload can enter them again by hand.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// "Backup-0001-20261222-101500.txt": the unit's address and the local time of the backup.
QString BackupFileName(const QByteArray& address, const QDateTime& at);

// Writes `commands` whole or not at all (a file of that name keeps its former content on a
// failure). Returns an empty string on success, otherwise the reason.
QString WriteBackupCommands(const QString& path, const QList<QByteArray>& commands);
