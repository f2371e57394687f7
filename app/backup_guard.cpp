// No flash without a saved backup: the saved entries go to a file, read back and compared,
// before "CCC=" is sent. When they cannot be saved the unit leaves factory mode and is left as
// it was found (nothing of the image has gone to it), and the engine stops for the technician
// to choose: try again, go on without a backup file, or leave it.
#include "app/backup_file.h"
#include "app/form1.h"
#include "app/label_colour.h"
#include "app/step_engine.h"
#include "link/scomm2.h"
#include "ui_form1.h"

#include <QDateTime>
#include <QDir>

namespace {
QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}
} // namespace

void StepEngine::ShowBackupLine(const QColor& colour, const QString& text) {
    SetFontColour(ui.BackupLine, colour);
    ui.BackupLine->setText(text);
}

bool StepEngine::SaveBackupFile(bool required) {
    // Saved already by this upload (a Retry that got past the file), or waived by the choice.
    if (!BackupPath.isEmpty() || BackupWaived)
        return true;
    TSerialComms& link = SerialComms();
    const BackupWritten backup =
        WriteNewBackup(link.ProgramDir + BackupFileName(DevAddr(), QDateTime::currentDateTime()),
                       RestoreCommands());
    if (backup.Problem.isEmpty()) {
        BackupPath = backup.Path;
        BackupProblem.clear();
        ShowBackupLine(ColourBlue, QStringLiteral("Settings saved in ") + Native(backup.Path));
        StartRunRecord(backup.Path);
        return true;
    }
    BackupProblem = QStringLiteral("The settings could not be saved in %1: %2")
                        .arg(Native(backup.Path), backup.Problem);
    if (link.CaptureEnabled)
        link.WriteCapture(BackupProblem.toUtf8(), "[backup]");
    if (required)
        return false;
    ShowBackupLine(ColourRed, BackupProblem + QStringLiteral(". The upload goes on without a "
                                                             "backup file."));
    return true;
}

void StepEngine::RetryBackup() {
    BackupWaived = false;
    EnterFactoryModeAgain();
}

void StepEngine::UploadWithoutBackupFile() {
    BackupWaived = true;
    ShowBackupLine(ColourRed,
                   BackupProblem + QStringLiteral(". The upload goes on without a backup file."));
    EnterFactoryModeAgain();
}

void StepEngine::EnterFactoryModeAgain() {
    SetFontColour(ui.Label2, ColourBlue);
    ui.Label10->setText(QStringLiteral("DO NOT INTERRUPT UPLOAD"));
    // The factory parameters were read before; from factory mode it goes on to the download.
    FactoryModeAgain = true;
    StepNo = 44;
}

bool StepEngine::BackupNotSavedStep() {
    switch (StepNo) {
    case 56:
        BackupLeaveAnswered = false;
        SendAndAdvance(DevAddr(), "FAC=D ");
        return true;
    case 57: {
        WaitDescription = QStringLiteral("waiting for response to exit factory mode.");
        ReplyLine = AwaitReply("FAC=", 56, 0);
        if (StepNo == 57)
            return true;
        if (RetryEntry("FAC=D")) {
            StepNo = 56;
            return true;
        }
        BackupLeaveAnswered = !ReplyTimedOut;
        const QString unit = BackupLeaveAnswered
                                 ? QStringLiteral("The unit has left factory mode.")
                                 : QStringLiteral("The unit did not answer \"FAC=D \": it may "
                                                  "still be in factory mode.");
        SetFontColour(ui.Label2, ColourRed);
        ui.Label2->setText(QStringLiteral("Upload stopped: nothing of the image was sent."));
        ShowBackupLine(ColourRed, BackupProblem + QStringLiteral(". ") + unit);
        ui.Label10->clear();
        Stop(EngineEnding::BackupNotSaved,
             BackupProblem + QStringLiteral(". Nothing of the image was sent. ") + unit);
        return true;
    }
    default:
        return false;
    }
}
