// Keeping the unit's settings safe over a noisy line: an unanswered backup query or restore
// command is sent again, an entry lost after all its tries is named in the final report, and
// the saved entries are put on disk before the download.
#include "app/backup_file.h"
#include "app/restore_entry.h"
#include "app/step_engine.h"
#include "link/scomm2.h"

#include <QDateTime>
#include <QMetaObject>

bool StepEngine::RetryEntry(const QByteArray& name) {
    if (ReplyTimedOut && ++EntryTries < EntryTryLimit) {
        TSerialComms& link = SerialComms();
        if (link.CaptureEnabled)
            link.WriteCapture(name + " try " + QByteArray::number(EntryTries + 1), "[retry]");
        return true;
    }
    EntryTries = 0;
    return false;
}

void StepEngine::NoteNotRestored(const QByteArray& name, const char* reason) {
    const QString text = QString::fromLatin1(name);
    if (!NotRestored.contains(text))
        NotRestored << text;
    TSerialComms& link = SerialComms();
    if (link.CaptureEnabled)
        link.WriteCapture(name + " " + reason, "[lost]");
}

void StepEngine::WriteBackupFile() {
    const QList<QByteArray> commands = RestoreCommands();
    TSerialComms& link = SerialComms();
    const BackupWritten backup = WriteNewBackup(
        link.ProgramDir + BackupFileName(DevAddr(), QDateTime::currentDateTime()), commands);
    if (backup.Problem.isEmpty()) {
        StartRunRecord(backup.Path);
        return;
    }
    // Reported from the event loop, as the capture log's failures are: an error box opened in
    // the middle of a tick would run further ticks inside it.
    const QString message =
        QStringLiteral("The backup of the unit's settings could not be written to %1: %2")
            .arg(backup.Path, backup.Problem);
    QMetaObject::invokeMethod(
        &link, [&link, message] { link.Errors.Report(message); }, Qt::QueuedConnection);
}
