// The technician's choice after the settings could not be saved before the download: the unit
// has left factory mode and nothing of the image has gone to it.
#include "app/form1.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

void TForm1::ShowBackupChoice() {
    if (Engine.StepNo != 0 || Engine.Outcome.Ending != EngineEnding::BackupNotSaved)
        return;
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    Engine.Outcome.Description, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("BackupChoiceBox"));
    box.setInformativeText(
        QStringLiteral("Retry once the folder can be written again, or upload without a backup "
                       "file: the settings are then restored from the values read, and kept "
                       "nowhere else while the upload runs."));
    QPushButton* retry = box.addButton(QMessageBox::Retry);
    QPushButton* without =
        box.addButton(QStringLiteral("Upload without a backup file"), QMessageBox::AcceptRole);
    without->setObjectName(QStringLiteral("BtnWithoutBackup"));
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(retry);
    box.exec();
    // The window may have moved on while the box was open (closed, another stretch started).
    if (Engine.StepNo != 0 || Engine.Outcome.Ending != EngineEnding::BackupNotSaved)
        return;
    if (box.clickedButton() == retry)
        Engine.RetryBackup();
    else if (box.clickedButton() == without)
        Engine.UploadWithoutBackupFile();
}
