#pragma once
// One whole upload in this process, as a technician does it: transceiver-sim as a process on a
// pseudo-terminal mapped to COM1, pacing its line at the rate; a fresh Program with its window
// offscreen; Start, the comms dialog, Use address above, the file chooser, START UPLOAD; then
// the event loop runs, as in the program itself, until the engine stops.
#include <QJsonObject>
#include <QString>

struct UploadCase {
    int Rate = 57600;
    int Blocks = 100;
    bool Fast = false; // the comms dialog's "Fast download" ticked
    QString TraceDir;  // when set, the tick trace and the unit's traffic log are kept there
    QString Name;      // of the kept files
};

// The measured figures (see the keys in one_upload.cpp); an "error" member tells why a run
// failed.
QJsonObject RunOneUpload(const UploadCase& c);
