#pragma once
// A backup file read back for the restore from it: the set commands an upload wrote, one per
// line, factory parameters between "FAC=E " and "FAC=D ".
#include <QByteArray>
#include <QList>
#include <QString>

struct BackupFileLines {
    QList<QByteArray> Lines;
    QString Problem; // why nothing can be sent (unreadable, empty, a bad line); empty if good
};

// Reads a backup file. Every line must be a set command ("UFQ=451.2500": three upper-case
// letters and "=", no longer than a backup's command can be) or "FAC=E " or "FAC=D "; a factory
// parameter must stand between "FAC=E " and a "FAC=D " that closes it. The first line that breaks
// a rule is named by its number. A UTF-8 byte-order mark at the start is passed over.
BackupFileLines ReadBackupFile(const QString& path);
