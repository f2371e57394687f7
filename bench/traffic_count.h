#pragma once
// Reads the simulator's --log file: which bytes crossed the line during the download, from the
// "CCC=" command the unit received to the "UPLOAD DONE" it received, in both directions; and
// what the whole upload cannot be shorter than, by the line and by the unit itself.
#include <QString>
#include <cstdint>

struct DownloadTraffic {
    bool Found = false;
    int64_t ToUnit = 0;         // the "CCC=" command, every frame (resends too); not "UPLOAD DONE"
    int64_t FromUnit = 0;       // "SEND BLOCK", each "SEND" and "RESEND"
    double UnitSpanSeconds = 0; // the unit's view: "CCC=" received to "UPLOAD DONE" received
    int64_t Bytes() const { return ToUnit + FromUnit; }
};

DownloadTraffic CountDownloadTraffic(const QString& logPath);

// From the first command of the upload to the end of the log. The line's part: every byte the
// unit sent, and every byte it took at its own rate outside its reset's silence, at 10 bits
// each at the rate it crossed at (what went to a silent or mismatched unit was the tool's
// search, not work the unit needed). The unit's part: its writing time for every block it
// took, its reset's silence, its reply delay for every reply, as its log states them.
struct UploadBound {
    bool Found = false;
    double LineSeconds = 0;
    double UnitSeconds = 0;
    int64_t Bytes = 0;
    double Seconds() const { return LineSeconds + UnitSeconds; }
};

UploadBound CountUploadBound(const QString& logPath, const QByteArray& firstCommand,
                             int blocksReceived);
