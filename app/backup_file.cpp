#include "app/backup_file.h"

#include "link/whole_write.h"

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
// Unbuffered, so that a short write (a full disk) shows in the count: a buffered write that
// fails only at its flush leaves commit() reporting success for a cut-off file. commit() also
// has the system put the file on the disk before it takes the name.
QString WriteCommands(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (const QString problem = WriteWhole(file, content); !problem.isEmpty()) {
        file.cancelWriting();
        return problem;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

// What the disk gives back is what was meant to be there.
QString ReadBack(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read back: ") + file.errorString();
    const QByteArray read = file.read(content.size() + 1);
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("it cannot be read back: ") + file.errorString();
    if (read != content)
        return QStringLiteral("what was read back differs from what was written (%1 bytes "
                              "read, %2 written)")
            .arg(read.size())
            .arg(content.size());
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
    QByteArray content;
    for (const QByteArray& command : commands)
        content += command + "\r\n";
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
        QString problem = WriteCommands(name, content);
        if (problem.isEmpty())
            problem = ReadBack(name, content);
        if (!problem.isEmpty())
            reserved.remove();
        return {name, problem};
    }
    return {path, QStringLiteral("every name up to %1 is taken")
                      .arg(QFileInfo(NumberedBackupName(path, HighestNumber)).fileName())};
}
