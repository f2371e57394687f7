#pragma once
// Reads the simulator's --log file: which bytes crossed the line during the download, from the
// "CCC=" command the unit received to the "UPLOAD DONE" it received, in both directions.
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
