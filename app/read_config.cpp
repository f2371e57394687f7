// Loading the configuration query list at Start: "MEROCONF.TXT" from the current directory, or
// a file of that name chosen in the file chooser, or else the built-in list.
#include "app/form1.h"
#include "files/choose_fn.h"
#include "ui_choose_fn.h"

#include <QFileInfo>

bool TForm1::ReadConfigStrFile() {
    HelpContextNo = 2;
    const QString fileName = QStringLiteral("MEROCONF.TXT");
    bool found = QFileInfo::exists(fileName);
    if (!found) {
        Form2->SetFilter(QStringLiteral("Config list (*.txt)|*.txt|All files    (*.*)|*.* "));
        Form2->ui->FileNameBox->setText(fileName);
        // Only a confirmed choice counts: a cancelled dialog, or a name that does not exist,
        // means no file, not the name confirmed on some earlier use of the dialog.
        found = Form2->exec() == 1 &&
                Form2->ChosenFileName.toUpper().contains(QStringLiteral("MEROCONF.TXT"));
        if (found)
            return Engine.Config.ReadListFile(Form2->ChosenFileName);
    }
    if (found)
        return Engine.Config.ReadListFile(fileName);
    Engine.Config.LoadDefaultConfigList();
    return false;
}
