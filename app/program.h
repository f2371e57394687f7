#pragma once
// The three forms of a run, created in their order: the main window, the file chooser, the
// comms settings dialog and link holder. A test builds a Program for a fresh program state.
#include "app/form1.h"
#include "app/history/run_recorder.h"
#include "files/choose_fn.h"
#include "link/scomm2.h"

class Program {
public:
    Program();
    TForm1 Form1;
    TForm2 Form2;
    TSerialComms SerialComms;
    // Off until a front end enables it: a test's program keeps no history unless it asks.
    RunRecorder History{Form1, SerialComms};
};

// Sets the application's title and help file; call once after the QApplication exists.
void SetUpApplication();
