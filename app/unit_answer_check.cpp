#include "app/unit_answer_check.h"

#include "link/short_string.h"

#include <QStringList>

namespace {
const char* const Questions[] = {"CID?", "EID?S"};

// The line up to its CR, when `replies` holds one to its line feed that contains `text`; the
// positions of a reply count from the first character after the question.
QByteArray CompleteLineWith(const QByteArray& replies, const QByteArray& text) {
    const qsizetype at = replies.indexOf(text);
    if (at < 0)
        return {};
    const qsizetype end = replies.indexOf('\n', at);
    if (end < 0)
        return {};
    QByteArray line = replies.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QString AnswerText(bool answered, const QByteArray& value, bool set) {
    if (!answered)
        return QStringLiteral("(no answer)");
    return set ? QString::fromLatin1(value) : QStringLiteral("(not set)");
}
} // namespace

bool UnitAnswerCheck::Wanted(int part) const {
    return part == 0 ? UnitIdentity::CidSet(FExpected.Cid)
                     : UnitIdentity::SerialSet(FExpected.Serial);
}

void UnitAnswerCheck::Start(const UnitIdentity& expected, bool downloadLikely) {
    auto send = std::move(Send);
    *this = UnitAnswerCheck();
    Send = std::move(send);
    FExpected = expected;
    FDownloadLikely = downloadLikely;
    FActive = Wanted(0) || Wanted(1);
    FPart = Wanted(0) ? 0 : 1;
}

void UnitAnswerCheck::AskNext() {
    ++FTries;
    FTicks = 0;
    Send(Questions[FPart]);
}

UnitAnswerCheck::Verdict UnitAnswerCheck::Tick(QByteArray& replies, int16_t replyTicks) {
    if (!FActive)
        return Verdict::Same;
    if (FTries == 0) {
        AskNext();
        return Verdict::Asking;
    }
    const QByteArray mnemonic = QByteArray(Questions[FPart]).left(3);
    const QByteArray line = CompleteLineWith(replies, mnemonic);
    // A boot loader takes a question for a block cut short and asks for it again.
    if (line.isEmpty() && !CompleteLineWith(replies, "SEND").isEmpty()) {
        FBootLoader = true;
        replies.clear();
        return Decide();
    }
    if (line.isEmpty()) {
        if (++FTicks < replyTicks)
            return Verdict::Asking;
        if (FTries < Tries) {
            AskNext();
            return Verdict::Asking;
        }
    } else if (ShortString::Copy(line, 10, 1) == "=") {
        const QByteArray value = ShortString::Copy(line, 11, 150).trimmed();
        (FPart == 0 ? FFound.Cid : FFound.Serial) = value;
        (FPart == 0 ? FCidAnswered : FSerialAnswered) = true;
    }
    replies.clear();
    // On to the next part, if it is wanted; an unanswered one is not known.
    FTries = 0;
    if (FPart == 0 && Wanted(1)) {
        FPart = 1;
        AskNext();
        return Verdict::Asking;
    }
    return Decide();
}

UnitAnswerCheck::Verdict UnitAnswerCheck::Decide() {
    FActive = false;
    if (FBootLoader)
        return FDownloadLikely ? Verdict::InDownload : Verdict::Other;
    // A value the unit gave that is not the one read is another unit's, whether it is set or
    // blank: this unit's identity does not change before its reset. A part it did not give
    // cannot be told apart.
    const bool cidDiffers = FCidAnswered && Wanted(0) && FFound.Cid != FExpected.Cid.trimmed();
    const bool serialDiffers =
        FSerialAnswered && Wanted(1) && FFound.Serial != FExpected.Serial.trimmed();
    return cidDiffers || serialDiffers ? Verdict::Other : Verdict::Same;
}

QString UnitAnswerCheck::OtherUnitText(const QString& path) const {
    // The parts that were asked: what this unit's backup read, and what the other gave.
    QStringList expected, found;
    if (Wanted(0)) {
        expected << QStringLiteral("CID ") + QString::fromLatin1(FExpected.Cid.trimmed());
        found << QStringLiteral("CID ") +
                     AnswerText(FCidAnswered, FFound.Cid, UnitIdentity::CidSet(FFound.Cid));
    }
    if (Wanted(1)) {
        expected << QStringLiteral("serial ") + QString::fromLatin1(FExpected.Serial.trimmed());
        found << QStringLiteral("serial ") + AnswerText(FSerialAnswered, FFound.Serial,
                                                        UnitIdentity::SerialSet(FFound.Serial));
    }
    const QString own = expected.join(QStringLiteral(", "));
    if (FBootLoader)
        return QStringLiteral("A unit in its flash download answers at %1: waiting for unit %2...")
            .arg(path, own);
    return QStringLiteral("A different unit answers at %1 (%2): waiting for unit %3...")
        .arg(path, found.join(QStringLiteral(", ")), own);
}
