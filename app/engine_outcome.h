#pragma once
// How the step engine's last stretch ended and where the engine stands, for the front ends and
// the tests to read instead of the window's texts: the texts are for the technician and may be
// reworded, these are not.
#include <QString>
#include <QStringList>

// The stretches of the sequence, in the order of an upload.
enum class EngineStretch {
    Idle,
    AddressPanel,   // 10: the address panel with the port and rate
    LinkCheck,      // 16, 17: "RET?" at the address above
    Search,         // 20, 21, 923-929, 26: every rate from 57600 down
    RateChange,     // 27-34: the unit moved to the upload rate
    LinkReport,     // 35: the unit's address and version shown
    FileCheck,      // 41, 42
    ConfigBackup,   // 100-102
    FactoryEntry,   // 44-49: factory mode, the factory parameters read
    DownloadStart,  // 62, 63: "CCC=", until the first block is asked for
    Download,       // 65, 66 while blocks are left
    UploadDone,     // 65, 66 once the image is out: "UPLOAD DONE" until "RESETTING"
    ResetAnnounce,  // 74
    ResetWait,      // 75, 76
    Recovery,       // 498-518: the three rates after the reset
    FinalRate,      // 520-541
    FactoryRestore, // 81-89
    ConfigRestore,  // 110-113
    LeavingFactory, // 148-155
    TimeoutReport,  // 98, 99
    BackupRestore,  // 160-171: the unit's identity read, the lines of a backup file sent
    BackupNotSaved, // 56, 57: the settings could not be saved; "FAC=D " before anything is sent
};

// How a stretch ended. Each ending that reports a failure carries its description.
enum class EngineEnding {
    None,                // a stretch is running, or none has run yet
    AddressPanelShown,   // step 10
    UnitFound,           // step 35: the file panel shows the unit
    ImageGood,           // step 42: the run panel shows the image
    Complete,            // the final report, or every line of a backup file answered
    CompleteNotRestored, // as Complete, with the settings named that did not go back
    TimedOut,            // a reported time-out: the description is what was awaited
    LinkCheckFailed,     // the port did not reopen, no unit answered, or it refused the rate
    ImageRefused,        // the image is missing or cannot be used: the check's text
    FileError,           // a file could not be read or written: the system's message
    BackupNotSaved,      // the settings could not be saved: nothing of the image was sent, the
                         // unit has left factory mode; the description names the file and why
    OtherUnit,           // a backup file's identity is not the unit's: nothing was written
};

struct EngineOutcome {
    EngineEnding Ending = EngineEnding::None;
    // The stretch it ended in; for a time-out report the stretch of the wait that ran out.
    EngineStretch Stretch = EngineStretch::Idle;
    QString Description;
    QStringList NotRestored; // CompleteNotRestored: the names, in the order they were lost
    int Restored = 0;        // a backup file's restore: the settings the unit took
};
