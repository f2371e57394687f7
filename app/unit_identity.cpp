/*
 * Reads a unit's identity from backup lines, decides which of its two parts tell a unit apart, and
 * compares or prints identities by those parts. Blank values are stored as read; the set tests
 * sort them out at each use.
 */
#include "app/unit_identity.h"

#include <algorithm>

UnitIdentity UnitIdentity::FromBackupLines(const QList<QByteArray>& lines) {
    UnitIdentity identity;
    for (const QByteArray& line : lines) {
        // Each prefix is cut by its length: "EID=SSN123457" leaves "SN123457". A later line of the
        // same kind replaces an earlier one.
        if (line.startsWith("CID="))
            identity.Cid = line.mid(4).trimmed();
        else if (line.startsWith("EID=S"))
            identity.Serial = line.mid(5).trimmed();
    }
    return identity;
}

bool UnitIdentity::CidSet(const QByteArray& cid) {
    const QByteArray value = cid.trimmed();
    if (value.toUpper().contains("NOT SET"))
        return false;
    return std::any_of(value.begin(), value.end(),
                       [](char c) { return c != ' ' && c != '-' && c != '0' && c != '*'; });
}

bool UnitIdentity::SerialSet(const QByteArray& serial) {
    // A serial number is told by its digits: "SN000000", "X" or "-----" name no unit.
    return std::any_of(serial.begin(), serial.end(), [](char c) { return c >= '1' && c <= '9'; });
}

bool UnitIdentity::OtherThan(const UnitIdentity& unit) const {
    // False means only that no difference was shown: with equal CIDs, serials "SN123457" and
    // "SN000000" give false, because the second is not set.
    const bool cids = CidSet(Cid) && CidSet(unit.Cid) && Cid.trimmed() != unit.Cid.trimmed();
    const bool serials =
        SerialSet(Serial) && SerialSet(unit.Serial) && Serial.trimmed() != unit.Serial.trimmed();
    return cids || serials;
}

QString UnitIdentity::Text() const {
    const auto part = [](const char* name, const QByteArray& value, bool set) {
        return QString::fromLatin1(name) + QLatin1Char(' ') +
               (set ? QString::fromLatin1(value.trimmed()) : QStringLiteral("(not set)"));
    };
    return part("CID", Cid, CidSet(Cid)) + QStringLiteral(", ") +
           part("serial", Serial, SerialSet(Serial));
}
