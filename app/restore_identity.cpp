// Before a backup file's lines go to the unit: the unit's own identity read ("CID?", "EID?S")
// and compared with the file's. Another unit's file is refused with nothing written, unless
// the technician has said that it is meant for this unit.
#include "app/step_engine.h"
#include "link/short_string.h"

using ShortString::Copy;

namespace {
// The value of a reply line that carries one ("=" at position 10).
QByteArray ReplyValue(const QByteArray& line) {
    return Copy(line, 10, 1) == "=" ? Copy(line, 11, 150).trimmed() : QByteArray();
}
} // namespace

// One part of the identity: `query` sent when the file holds that part (at `StepNo`), its reply
// awaited at the next step; asked up to three times, then taken as not known.
void StepEngine::AskIdentity(const QByteArray& query, bool wanted, QByteArray& value) {
    const int16_t ask = StepNo % 2 == 1 ? StepNo : int16_t(StepNo - 1);
    const int16_t next = int16_t(ask + 2);
    if (StepNo == ask) {
        if (wanted)
            SendAndAdvance(DevAddr(), query);
        else
            StepNo = next;
        return;
    }
    const QByteArray mnemonic = query.left(3);
    ReplyLine = AwaitReply(mnemonic, ask, next);
    if (StepNo == ask && RetryEntry(mnemonic))
        return;
    if (StepNo != ask + 1) {
        EntryTries = 0;
        value = ReplyValue(ReplyLine);
        StepNo = next;
    }
}

bool StepEngine::RestoreIdentityStep() {
    switch (StepNo) {
    case 167:
    case 168:
        AskIdentity("CID?", UnitIdentity::CidSet(FileIdentity.Cid), FoundIdentity.Cid);
        return true;
    case 169:
    case 170:
        AskIdentity("EID?S", UnitIdentity::SerialSet(FileIdentity.Serial), FoundIdentity.Serial);
        return true;
    case 171:
        // An identity the unit did not give cannot be told apart: only a difference stops it.
        IdentityDiffers = FileIdentity.OtherThan(FoundIdentity);
        if (IdentityDiffers && !AllowOtherUnit)
            Stop(EngineEnding::OtherUnit, QStringLiteral("the backup file is another unit's"));
        else
            StepNo = 161;
        return true;
    default:
        return false;
    }
}
