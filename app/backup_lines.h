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
// letters and "=") or "FAC=E " or "FAC=D "; the first that is not is named by its number.
BackupFileLines ReadBackupFile(const QString& path);
