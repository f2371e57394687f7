#include "app/program.h"

#include <QCoreApplication>

Program::Program() {
    // The members are built in their order of declaration: the main window first, so that it is
    // the main form, then the file chooser and the link holder, which it reaches through Attach.
    Form1.Attach(&Form2, &SerialComms);
}

void SetUpApplication() {
    QCoreApplication::setApplicationName("Transceiver Upload");
    // Looked up beside the executable by the help viewer.
    QCoreApplication::instance()->setProperty("helpFile", QStringLiteral("upload16.hlp"));
}
