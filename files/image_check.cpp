#include "files/image_check.h"

#include "files/hex_digits.h"
#include "files/image_file.h"
#include "link/short_string.h"

namespace {

constexpr int SlotBytes = 16;
constexpr int SlotsPerSegment = 0x10000 / SlotBytes;

QString Hex4(int value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Why a record's own text is unusable, empty when it is a sound Intel hexadecimal record.
QString RecordTextFault(const QByteArray& line) {
    if (line.at(0) != ':')
        return QStringLiteral("the record does not start with \":\"");
    for (int i = 1; i < line.size(); ++i) {
        const char c = line.at(i);
        if (HexDigitValue(c) >= 0)
            continue;
        const QString shown = c == ' ' ? QStringLiteral("a blank")
                              : c > ' ' && c < 0x7F
                                  ? QStringLiteral("\"%1\"").arg(QLatin1Char(c))
                                  : QStringLiteral("character code %1").arg(uchar(c));
        return QStringLiteral("%1 at position %2 is not a hexadecimal digit").arg(shown).arg(i + 1);
    }
    if (line.size() < 11)
        return QStringLiteral("the record is too short");
    const int count = HexPairValue(line, 1);
    if (line.size() != 11 + 2 * count)
        return QStringLiteral("the byte count does not match the record's length");
    int sum = 0;
    for (int i = 1; i < line.size(); i += 2)
        sum += HexPairValue(line, i);
    if (sum % 256 != 0)
        return QStringLiteral("checksum does not add up");
    return {};
}

// The frames the download sends, counted as the block builder reads the lines after the first:
// a frame ends after eight data records and at every segment record (sent even when empty), and
// while a segment record is pending at any line but a data record; at the end of the image a
// frame is sent only when it holds data.
class FrameTally {
public:
    void Take(const QByteArray& type) {
        if (type == "01") {
            End();
        } else if (type == "02") {
            FPending = true;
            EndFrame();
        } else if (type == "00") {
            FPending = false;
            if (++FSlots == SlotsPerBlock)
                EndFrame();
        } else if (FPending) {
            EndFrame();
        }
    }
    void End() {
        if (FSlots > 0)
            EndFrame();
    }
    int Frames() const { return FFrames; }

private:
    static constexpr int SlotsPerBlock = 8;
    int FFrames = 0;
    int FSlots = 0; // data records in the frame being filled
    bool FPending = false;

    void EndFrame() {
        ++FFrames;
        FSlots = 0;
    }
};

// Follows the records after the first line as the block builder reads them, and stops at the
// first one it would put anywhere but where the file says.
class RecordWalk {
public:
    ImageCheckResult Result;

    // Takes the next line; false once the result is settled (a fault, or the end record).
    bool Take(const QByteArray& line) {
        ++FLineNo;
        const QByteArray type = ShortString::Copy(line, 8, 2);
        FFrames.Take(type);
        // Until the next data record the builder ends a block at every line it reads after a
        // segment record; a line it skips, or another segment record, then goes out as a block
        // of 0xFF at 0x10000, over the second segment's first records.
        if (FThirdSegmentLine != 0 && FSecondSegmentHeld && type != "00" && type != "01")
            return Refuse(FLineNo, QStringLiteral("after the third segment record of line %1, a "
                                                  "line other than the end record would erase "
                                                  "the start of the second segment")
                                       .arg(FThirdSegmentLine));
        if (line.size() < 9 || (type != "00" && type != "01" && type != "02"))
            return true;
        if (const QString fault = RecordTextFault(line); !fault.isEmpty())
            return Refuse(FLineNo, fault);
        if (type == "01")
            return Finish();
        if (type == "02")
            return TakeSegmentRecord();
        return TakeDataRecord(line);
    }

    // The image has ended, at its end record or at the end of the file; false.
    bool Finish() {
        if (Result.Result == ImageCheckResult::Good) {
            FFrames.End();
            Result.BlockCount = FFrames.Frames();
        }
        return false;
    }

private:
    FrameTally FFrames;
    int FLineNo = 1;   // the first line is checked on its own
    int FSegments = 1; // segment records met, the first line's included
    int FThirdSegmentLine = 0;
    bool FSecondSegmentHeld = false; // the second segment had data when the third record came
    int FNextSlot = 0;               // slot of the next data record within the current segment
    int FShortLine = 0; // line of the last data record when it held fewer than 16 bytes
    int FShortEnd = 0;  // offset just after that record's data

    bool Refuse(int lineNo, const QString& reason) {
        Result.Result = ImageCheckResult::BadRecord;
        Result.LineNo = lineNo;
        Result.Reason = reason;
        return false;
    }

    bool TakeSegmentRecord() {
        ++FSegments;
        if (FSegments == 2) {
            FNextSlot = 0;
            FShortLine = 0;
        } else if (FThirdSegmentLine == 0) {
            // Every later segment record also moves the data to 0x10000; harmless unless
            // anything but the end record follows, which would overwrite the second segment.
            FThirdSegmentLine = FLineNo;
            FSecondSegmentHeld = FNextSlot > 0;
        }
        return true;
    }

    bool TakeDataRecord(const QByteArray& line) {
        const int count = HexPairValue(line, 1);
        if (count > SlotBytes)
            return Refuse(FLineNo, QStringLiteral("more than 16 data bytes"));
        if (FThirdSegmentLine != 0)
            return Refuse(
                FThirdSegmentLine,
                QStringLiteral(
                    "a third segment record would put data back onto the second segment"));
        if (FNextSlot >= SlotsPerSegment)
            return Refuse(FLineNo, QStringLiteral("more than 64 KB of data in one segment"));
        const int offset = HexPairValue(line, 3) * 256 + HexPairValue(line, 5);
        const int expected = FNextSlot * SlotBytes;
        if (offset != expected) {
            if (FShortLine != 0 && offset == FShortEnd)
                return Refuse(FShortLine,
                              QStringLiteral(
                                  "a record of fewer than 16 bytes before the end of its segment"));
            const QString where = QStringLiteral("load offset %1 where %2 was expected")
                                      .arg(Hex4(offset), Hex4(expected));
            return Refuse(FLineNo, (offset > expected ? QStringLiteral("gap in the data: ")
                                                      : QStringLiteral("data out of order: ")) +
                                       where);
        }
        FShortLine = count < SlotBytes ? FLineNo : 0;
        FShortEnd = offset + count;
        ++FNextSlot;
        return true;
    }
};

} // namespace

QString ImageCheckResult::MessageText() const {
    switch (Result) {
    case Good:
        return {};
    case BadFirstLine:
        return QStringLiteral("Bad first line ") + QString::fromLatin1(FirstLine);
    case BadFormat:
        return QStringLiteral("Bad Data File format. Cannot use. Choose again.");
    case BadRecord:
        return QStringLiteral("Line %1: %2. Cannot use. Choose again.").arg(LineNo).arg(Reason);
    }
    return {};
}

ImageCheckResult CheckFirstLine(const QByteArray& firstLine) {
    ImageCheckResult result;
    result.FirstLine = firstLine;
    if (firstLine.size() < 9)
        result.Result = ImageCheckResult::BadFirstLine;
    else if (firstLine.at(0) != ':' || ShortString::Copy(firstLine, 8, 2) != "02")
        result.Result = ImageCheckResult::BadFormat;
    return result;
}

ImageCheckResult CheckImageLines(const QList<QByteArray>& lines) {
    const ImageCheckResult first = CheckFirstLine(lines.isEmpty() ? QByteArray() : lines.first());
    if (first.Result != ImageCheckResult::Good)
        return first;
    RecordWalk walk;
    walk.Result = first;
    qsizetype i = 1;
    while (i < lines.size() && walk.Take(lines.at(i)))
        ++i;
    if (i == lines.size())
        walk.Finish();
    return walk.Result;
}

ImageCheckResult CheckImageFile(const QString& fileName) {
    ImageFile image;
    image.Open(fileName);
    const ImageCheckResult first = CheckFirstLine(image.AtEnd() ? QByteArray() : image.ReadLine());
    if (first.Result != ImageCheckResult::Good)
        return first;
    RecordWalk walk;
    walk.Result = first;
    bool going = true;
    while (going && !image.AtEnd())
        going = walk.Take(image.ReadLine());
    if (going)
        walk.Finish();
    image.Close();
    return walk.Result;
}
