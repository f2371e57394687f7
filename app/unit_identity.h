#pragma once
// Which unit a set of settings belongs to: its CID and its factory serial number (the value of
// "EID?S"). A restore compares the unit's with a backup file's, so that one unit's identity and
// calibration never go into another.
#include <QByteArray>
#include <QList>
#include <QString>

struct UnitIdentity {
    QByteArray Cid;
    QByteArray Serial;

    // From a backup file's lines: "CID=..." and "EID=S..." (the serial's selector letter).
    static UnitIdentity FromBackupLines(const QList<QByteArray>& lines);

    // A value holds something of its own: not empty, not the hyphens the restore sends for a
    // CID it could not read, not the blank values a unit starts with after new firmware
    // ("CID NOT SET ...", a serial of zeros).
    static bool CidSet(const QByteArray& cid);
    static bool SerialSet(const QByteArray& serial);

    // Another unit: a part that both hold a value of their own for differs.
    bool OtherThan(const UnitIdentity& unit) const;
    // "CID KOVI LINK NORTH RIDGE 07, serial SN123457"; a part not set is said so.
    QString Text() const;
};
