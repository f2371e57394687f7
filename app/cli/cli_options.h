#pragma once
// The command line of the terminal front end: which port, rate, address and image, and how
// long a wait without end may go on.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Longer than any wait of a real upload at 1200 baud, and longer than a whole such upload of
// the largest image (about half an hour).
inline constexpr int DefaultGiveUpSeconds = 3600;

struct CliOptions {
    int Port = 0;    // 0: the port the comms dialog remembers
    QString Device;  // the device that stands for the port in this run; empty: its own
    int Baud = 0;    // 0: the rate the comms dialog remembers
    QString Address; // as typed into the address box; empty: the box's own "0001"
    bool Search = false;
    bool Capture = false;
    QString CaptureFile;  // the capture log of this run, absolute; empty: "Capture.txt"
    bool Fast = false;    // the comms dialog's "Fast download" box ticked
    int TurnaroundMs = 0; // from a reply to what answers it in the fast download; 0: the engine's
    int GiveUpSeconds = DefaultGiveUpSeconds;
    // A settings backup that cannot be saved is reported and the upload goes on; without it
    // the run stops before anything of the image is sent.
    bool NoBackupFile = false;
    QString Image;          // the image to upload
    QString Restore;        // --restore: the backup file whose settings go back into the unit
    bool OtherUnit = false; // --other-unit: the file goes in although its identity differs
    QString Check;          // --check: the image to check, no port opened
    QStringList Arguments;  // as given, for the command to run next after an interruption
    bool Help = false;
    bool Version = false;
    bool ListPorts = false;
    bool Repeat = false; // --repeat: the next unit on the same port after each
    int Count = 0;       // --count: units to upload with --repeat; 0: until stopped
    bool Again = false;  // --again: a unit that already holds the image is uploaded again
    // --json: the run's events as JSON Lines instead of the window's texts.
    bool Json = false;
    // --history and its filters: the runs kept, instead of a run (--port filters by port).
    bool History = false;
    QString Format = QStringLiteral("table"); // table, csv or jsonl
    QString Unit;                             // factory serial or CID
    QDateTime Since;
    bool Failed = false;
    // --history-db: the server of a line of stations that the history goes on to (or is read
    // from); empty: the station's own file only. Not given: the settings file decides.
    std::optional<QString> HistoryDb;
};

struct ParsedOptions {
    CliOptions Options;
    QString Error; // empty when the arguments are good
};

// `arguments` without the program's name. The image (or the file of --restore or --check) must
// exist; the port and the rate are
// checked against what the comms dialog offers once it exists.
ParsedOptions ParseOptions(const QStringList& arguments);

QString HelpText();
