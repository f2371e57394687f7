#pragma once
// One row of the upload history: a run of the program with a unit (an upload, a restore from a
// backup file, an image check). The columns keep their names once given: scripts and the
// station read them by name. New ones are added at the end.
#include <QString>
#include <QVariant>
#include <array>

enum class HistoryColumn {
    Id,
    Kind,    // "upload", "restore", "check"
    Started, // UTC, ISO 8601 with milliseconds
    Ended,   // empty while the run goes on, or when it was cut off
    Station, // the host name
    User,
    ProgramVersion,
    Pid, // the process: its mark in a shared capture log
    Port,
    Device,
    AdapterSerial, // the USB serial number of the adapter, where known
    AdapterUsbId,  // vendor:product, four hexadecimal digits each
    Address,
    UnitCid,
    UnitSerial,
    VersionBefore,
    VersionAfter,
    Image, // absolute path
    ImageSha256,
    BlockCount,
    Baud,
    DownloadMode, // "tick" or "fast"
    BlocksSent,
    BlocksAgain,
    Timeouts,
    LineLost,
    SecondsAway,
    DurationS,
    Ending,  // the engine's ending: "Complete", "TimedOut", ...; empty while it runs
    Stretch, // where the run is, or where it ended: "Download", ...
    Stage,   // the same in words: "sending the blocks"
    Description,
    ExitStatus, // the terminal front end's; empty in the window
    NotRestored,
    BackupFile,
    Uid, // the run's identity, unique across the stations of a line
};

inline constexpr int HistoryColumnCount = int(HistoryColumn::Uid) + 1;

struct HistoryColumnInfo {
    HistoryColumn Column;
    const char* Name; // the column's name in the table, in CSV and in JSON
    const char* Type; // its SQL type
};

// In the order of the table, of CSV and of JSON.
extern const std::array<HistoryColumnInfo, HistoryColumnCount> HistoryColumns;

// The row's values by column; a null value is not known (or not yet).
class RunRecord {
public:
    QVariant& operator[](HistoryColumn column) { return FValues[size_t(column)]; }
    const QVariant& operator[](HistoryColumn column) const { return FValues[size_t(column)]; }
    qint64 Id() const { return FValues[0].isNull() ? -1 : FValues[0].toLongLong(); }
    bool operator==(const RunRecord&) const = default;

private:
    std::array<QVariant, HistoryColumnCount> FValues;
};
