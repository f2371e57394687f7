#include "app/program.h"
#include "app/program_start.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = AnswerBeforeTheWindow(argc, argv))
        return *status;
    QuietMissingRuntimeFolder();
    QApplication app(argc, argv);
    SetUpApplication();
    Program program;
    program.History.Enable();
    program.Form1.show(); // its first showing maximises it and initialises the shared state
    app.exec();
    return 0;
}
