#include "app/program.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetUpApplication();
    Program program;
    program.History.Enable();
    program.Form1.show(); // its first showing maximises it and initialises the shared state
    app.exec();
    return 0;
}
