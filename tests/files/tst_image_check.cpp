// The check of a chosen image: the first line as it always was, and every record after it that
// the block model would put anywhere but where the file says refused with its line and reason.
#include "files/download_block.h"
#include "files/image_check.h"
#include "link/error_report.h"
#include "support/hex_image.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace HexImage;

namespace {

// Ends the message of each refused record, so a row spells out just the line number and the
// reason.
const QByteArray Refused = ". Cannot use. Choose again.";

QByteArray Joined(const QList<QByteArray>& lines) {
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + "\r\n";
    return text;
}

// Data record number n of a segment: 16 seeded bytes at offset 16n.
QByteArray Data(int n, uint16_t offset) {
    // Number and offset are separate so that a row can put a record with a correct checksum at the
    // wrong place: Data(0, 0x0100) has the bytes of record 0 at offset 0100.
    return DataRecord(offset, SeededBytes(uint32_t(n), 16));
}
QByteArray Data(int n) {
    return Data(n, uint16_t(16 * n));
}

QByteArray Replaced(QByteArray line, int position, const QByteArray& with) {
    // Positions count from 1, as in the messages, and the length stays the same. In a 16-byte
    // record the colon is 1, the byte count 2 and 3, the offset 4 to 7, the type 8 and 9, the data
    // 10 to 41 and the checksum 42 and 43.
    return line.replace(position - 1, with.size(), with);
}

// A segment record's first line, `good` data records, then `tail`.
QByteArray Image(int good, const QList<QByteArray>& tail = {}) {
    QList<QByteArray> lines{SegmentRecord(0)};
    for (int n = 0; n < good; ++n)
        lines.append(Data(n));
    return Joined(lines + tail);
}

QByteArray Text(Layout layout, void (*change)(Layout&)) {
    // The layout is a copy, so the change stays within one row. The plain function pointer takes
    // lambdas without captures.
    change(layout);
    return HexImage::Text(layout);
}

// The frames the block builder sends for the image at `path`, driven as the download drives it.
int FramesBuilt(const QString& path) {
    ImageFile image;
    image.Open(path);
    image.ReadLine(); // the check's first line
    DownloadBlock block;
    int frames = 0;
    // Frames are counted as they are sent, so a last build that finds nothing to send adds none.
    block.FrameSent = [&frames] { ++frames; };
    while (!block.UploadFinished) {
        block.ClearBlock();
        block.SendNextBlock(image);
        // The block that comes with ImageEnded has already been sent. Stopping here saves a
        // further build, which would find the end again.
        if (block.ImageEnded)
            block.UploadFinished = true;
    }
    return frames;
}

QList<QByteArray> SplitLines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    // The piece after the last line end is not a line and would give a wrong extra one. An empty
    // file also splits into a single empty piece, so it ends up with no lines at all.
    if (lines.last().isEmpty())
        lines.removeLast();
    // Blank lines in the middle stay in the list, because they count in the line numbers and can
    // matter after a segment record.
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

} // namespace

class TestImageCheck : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

private slots:
    void checksFile_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("lineNo");
        QTest::addColumn<QString>("message");
        const int good = ImageCheckResult::Good;
        const int badRecord = ImageCheckResult::BadRecord;
        const QString format = QStringLiteral("Bad Data File format. Cannot use. Choose again.");
        auto bad = [](int line, const QByteArray& reason) {
            return QString::fromLatin1("Line " + QByteArray::number(line) + ": " + reason +
                                       Refused);
        };

        // Usable images.
        QTest::newRow("segment record alone") << Joined({SegmentRecord(0)}) << good << 0 << "";
        // Nine characters are the least that reach the record type at positions 8 and 9. No
        // checksum follows here, and the line still passes.
        QTest::newRow("first line of exactly 9 characters")
            << Joined({":02000002", Data(0), EndRecord()}) << good << 0 << "";
        QTest::newRow("one segment") << HexImage::Text(SeededLayout({20})) << good << 0 << "";
        QTest::newRow("two segments") << HexImage::Text(SeededLayout({20, 9})) << good << 0 << "";
        QTest::newRow("empty first segment")
            << HexImage::Text(SeededLayout({0, 5})) << good << 0 << "";
        QTest::newRow("no end record")
            << Text(SeededLayout({12}), [](Layout& l) { l.WithEndRecord = false; }) << good << 0
            << "";
        QTest::newRow("lower case, LF line ends") << Text(SeededLayout({12, 3}), [](Layout& l) {
            l.LowerCase = true;
            l.LineEnd = "\n";
        }) << good << 0 << "";
        // The skipped lines do not advance the expected offset: after records 0 and 1 it is still
        // 0020 when Data(2) comes.
        QTest::newRow("lines shorter than 9 characters skipped")
            << Image(2, {"", ":1000", Data(2), EndRecord()}) << good << 0 << "";
        // Type 04 carries letters that are not hexadecimal and is still passed over, so the type
        // is looked at before the digits are checked.
        QTest::newRow("other record types skipped, not checked")
            << Image(2, {Record(5, 0, QByteArray("\x00\x00\x12\x34", 4)), ":02000004ZZZZ", Data(2)})
            << good << 0 << "";
        // Each of these lines would be refused before the end record, by its checksum, its gap or
        // its missing colon. Reading stops first.
        QTest::newRow("records after the end record not read")
            << Image(2, {EndRecord(), Replaced(Data(2), 42, "00"), Data(9), "junk and more junk"})
            << good << 0 << "";
        // Chopping 11 bytes leaves 5 in the last record. The next segment starts at its own offset
        // 0, so nothing has to follow directly after the short slot.
        QTest::newRow("short record last of its segment")
            << Text(SeededLayout({3, 2}), [](Layout& l) { l.Segments[0].chop(11); }) << good << 0
            << "";
        QTest::newRow("short record last of the image")
            << Text(SeededLayout({3}), [](Layout& l) { l.Segments[0].chop(1); }) << good << 0 << "";
        QTest::newRow("8-byte records in whole slots") << Text(SeededLayout({6}), [](Layout& l) {
            l.RecordBytes = 8;
            l.OffsetStep = 16;
        }) << good << 0 << "";
        QTest::newRow("third segment record with no data after it")
            << Image(1, {SegmentRecord(0x1000), Data(0), SegmentRecord(0x2000), EndRecord()})
            << good << 0 << "";
        // The blank line makes the builder send a block of 0xFF to the second segment, as in the
        // refused rows below, but no data has gone there yet that it could erase.
        QTest::newRow("third segment record before second-segment data, then a skipped line")
            << Image(1, {SegmentRecord(0x1000), SegmentRecord(0x2000), "", EndRecord()}) << good
            << 0 << "";
        // 4096 * 16 = 65536 bytes fill the segment, the last record being at offset FFF0. One
        // record more is refused further down.
        QTest::newRow("a full 64 KB segment")
            << HexImage::Text(SeededLayout({4096, 1})) << good << 0 << "";

        // The first line, as it was always checked.
        QTest::newRow("empty file")
            << QByteArray() << int(ImageCheckResult::BadFirstLine) << 0 << "Bad first line ";
        QTest::newRow("first line of 8 characters")
            << Joined({":0200000", Data(0)}) << int(ImageCheckResult::BadFirstLine) << 0
            << "Bad first line :0200000";
        // The line is long enough, which rules out the first-line error. It is refused because its
        // type is 00 and not 02.
        QTest::newRow("data record first")
            << Joined({Data(0), Data(1)}) << int(ImageCheckResult::BadFormat) << 0 << format;
        QTest::newRow("no start code on the first line")
            << Joined({";020000020000FC", Data(0)}) << int(ImageCheckResult::BadFormat) << 0
            << format;

        // Records the block model would flash wrongly.
        QTest::newRow("not a hexadecimal digit")
            << Image(1, {Replaced(Data(1), 12, "G")}) << badRecord << 3
            << bad(3, "\"G\" at position 12 is not a hexadecimal digit");
        // A full record has 43 characters, so the added blank is the 44th.
        QTest::newRow("trailing blank")
            << Image(0, {Data(0) + " "}) << badRecord << 2
            << bad(2, "a blank at position 44 is not a hexadecimal digit");
        // A tab cannot be shown in a message, so its character code 9 stands in its place.
        QTest::newRow("control character")
            << Image(0, {Replaced(Data(0), 20, "\t")}) << badRecord << 2
            << bad(2, "character code 9 at position 20 is not a hexadecimal digit");
        QTest::newRow("no start code") << Image(1, {Replaced(Data(1), 1, ";")}) << badRecord << 3
                                       << bad(3, "the record does not start with \":\"");
        QTest::newRow("checksum") << Image(5, {Replaced(Data(5), 42,
                                                        Data(5).mid(41, 2) == "00" ? "01" : "00")})
                                  << badRecord << 7 << bad(7, "checksum does not add up");
        QTest::newRow("data byte changed")
            << Image(1, {Replaced(Data(1), 10, Data(1).mid(9, 1) == "0" ? "1" : "0")}) << badRecord
            << 3 << bad(3, "checksum does not add up");
        // The changed count also upsets the checksum. The length is compared first, so the message
        // names the nearer cause.
        QTest::newRow("byte count against length")
            << Image(0, {Replaced(Data(0), 2, "0F")}) << badRecord << 2
            << bad(2, "the byte count does not match the record's length");
        // Nine characters are enough for the line not to be skipped. It announces 16 bytes at
        // offset 0010, but data and checksum are absent.
        QTest::newRow("record cut after its type")
            << Image(1, {":10001000"}) << badRecord << 3 << bad(3, "the record is too short");
        QTest::newRow("32 data bytes") << Image(0, {DataRecord(0, SeededBytes(7, 32))}) << badRecord
                                       << 2 << bad(2, "more than 16 data bytes");
        QTest::newRow("gap") << Image(1, {Data(2)}) << badRecord << 3
                             << bad(3, "gap in the data: load offset 0020 where 0010 was expected");
        QTest::newRow("first data not at offset 0")
            << Image(0, {Data(0, 0x0100)}) << badRecord << 2
            << bad(2, "gap in the data: load offset 0100 where 0000 was expected");
        QTest::newRow("out of order")
            << Image(2, {Data(0)}) << badRecord << 4
            << bad(4, "data out of order: load offset 0000 where 0020 was expected");
        QTest::newRow("short record before the last")
            << Text(SeededLayout({2}), [](Layout& l) { l.RecordBytes = 8; }) << badRecord << 2
            << bad(2, "a record of fewer than 16 bytes before the end of its segment");
        QTest::newRow("second segment not from offset 0")
            << Image(1, {SegmentRecord(0x1000), Data(1)}) << badRecord << 4
            << bad(4, "gap in the data: load offset 0010 where 0000 was expected");
        QTest::newRow("third segment record before data")
            << Image(1, {SegmentRecord(0x1000), Data(0), SegmentRecord(0x2000), Data(0)})
            << badRecord << 5
            << bad(5, "a third segment record would put data back onto the second segment");
        const QByteArray erased = "after the third segment record of line 5, a line other than "
                                  "the end record would erase the start of the second segment";
        const QList<QByteArray> twoSegments{SegmentRecord(0x1000), Data(0), SegmentRecord(0x2000)};
        QTest::newRow("third segment record, then a start address record")
            << Image(1, twoSegments +
                            QList<QByteArray>{Record(3, 0, QByteArray(4, '\0')), EndRecord()})
            << badRecord << 6 << bad(6, erased);
        QTest::newRow("third segment record, then a blank line")
            << Image(1, twoSegments + QList<QByteArray>{""}) << badRecord << 6 << bad(6, erased);
        QTest::newRow("third segment record, then a fourth")
            << Image(1, twoSegments + QList<QByteArray>{SegmentRecord(0x3000), EndRecord()})
            << badRecord << 6 << bad(6, erased);
        QTest::newRow("more than 64 KB in one segment")
            << HexImage::Text(SeededLayout({4097})) << badRecord << 4098
            << bad(4098, "more than 64 KB of data in one segment");
        // The bytes 02, 00, 00, 02, 10 and 00 add up to 0x14, which needs EC as the checksum. ED
        // is one too many.
        QTest::newRow("segment record checksum")
            << Image(1, {":020000021000ED", Data(0)}) << badRecord << 3
            << bad(3, "checksum does not add up");
        QTest::newRow("end record checksum")
            << Image(1, {":00000001FE"}) << badRecord << 3 << bad(3, "checksum does not add up");
    }
    void checksFile() {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(int, lineNo);
        QFETCH(QString, message);
        const QString path = FDir.filePath(QStringLiteral("image.h86"));
        QVERIFY(HexImage::WriteFile(path, text));

        // The whole message is compared, so a change of wording in the check has to be made in the
        // rows above too.
        const ImageCheckResult result = CheckImageFile(path);
        QCOMPARE(int(result.Result), kind);
        QCOMPARE(result.LineNo, lineNo);
        QCOMPARE(result.MessageText(), message);

        // The same lines handed over directly give the same verdict.
        const ImageCheckResult direct = CheckImageLines(SplitLines(text));
        QCOMPARE(int(direct.Result), kind);
        QCOMPARE(direct.MessageText(), message);
    }

    // The block count of a good image is the number of frames its download sends, whatever
    // the file's size suggests.
    void blockCount_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("frames");
        const auto layout = [](const QList<int>& records, const QByteArray& lineEnd = "\r\n") {
            Layout l = SeededLayout(records);
            l.LineEnd = lineEnd;
            return l;
        };
        // Twenty records at eight to a block are 8 + 8 + 4: three frames.
        QTest::newRow("a part block at the end") << HexImage::Text(layout({20})) << 3;
        QTest::newRow("ends on a block boundary") << HexImage::Text(layout({16})) << 2;
        // 44 bytes a record instead of 45: the size says 97.
        QTest::newRow("LF line ends") << HexImage::Text(layout({800}, "\n")) << 100;
        // Never read: the size would say thousands, or less than nothing in 16 bits.
        QTest::newRow("text after the end record")
            << HexImage::Text(layout({16})) + QByteArray(12000000, 'z') + "\r\n"
            << 2;
        Layout open = layout({20});
        open.WithEndRecord = false;
        QTest::newRow("no end record") << HexImage::Text(open) << 3;
        // A segment record ends the block it comes in; met at the start of one, it goes as a
        // frame of its own.
        QTest::newRow("two segments") << HexImage::Text(layout({10, 5})) << 3;
        // The segment record meets an empty block here, which goes out as 0xFF: 1 + 1 + 1 = 3,
        // although the 16 records would fit into two.
        QTest::newRow("segment record after a full block") << HexImage::Text(layout({8, 8})) << 3;
        // 4096 / 8 = 512 full blocks, one filler frame for the segment record and one block with
        // the last record: 514.
        QTest::newRow("full first segment") << HexImage::Text(layout({4096, 1})) << 514;
        // A line the builder skips, met while a segment record is pending, ends a frame too.
        QTest::newRow("start address record after the segment record")
            << Image(8, {SegmentRecord(0x1000), Record(3, 0, QByteArray::fromHex("00001234")),
                         Data(0), EndRecord()})
            << 4;
        // The end record comes before any data, so the first build finishes the upload without
        // sending.
        QTest::newRow("no data") << Image(0, {EndRecord()}) << 0;
    }
    void blockCount() {
        QFETCH(QByteArray, text);
        QFETCH(int, frames);
        const QString path = FDir.filePath(QStringLiteral("count.h86"));
        QVERIFY(HexImage::WriteFile(path, text));
        // The number written in the row is tested against the real builder first. If that holds, a
        // failure further down lies in the check's own count.
        QCOMPARE(FramesBuilt(path), frames);

        const ImageCheckResult result = CheckImageFile(path);
        QCOMPARE(int(result.Result), int(ImageCheckResult::Good));
        QCOMPARE(result.BlockCount, frames);
        QCOMPARE(CheckImageLines(SplitLines(text)).BlockCount, frames);
    }

    void firstLineAlone() {
        QCOMPARE(int(CheckFirstLine(":020000020000FC").Result), int(ImageCheckResult::Good));
        QCOMPARE(int(CheckFirstLine(":02000002").Result), int(ImageCheckResult::Good));
        const ImageCheckResult cut = CheckFirstLine(":0200000");
        QCOMPARE(int(cut.Result), int(ImageCheckResult::BadFirstLine));
        QCOMPARE(cut.MessageText(), QStringLiteral("Bad first line :0200000"));
        // Nine characters with type 00: long enough, but not a segment record.
        QCOMPARE(int(CheckFirstLine(":10000000").Result), int(ImageCheckResult::BadFormat));
    }

    void unreadableFileRaisesIoError() {
        // A file that cannot be read raises an exception instead of returning a result, so callers
        // must handle it apart from a refused image.
        QVERIFY_THROWS_EXCEPTION(IoError,
                                 CheckImageFile(FDir.filePath(QStringLiteral("missing.h86"))));
        // A folder is refused by its kind, before any open.
        QVERIFY_THROWS_EXCEPTION(IoError, CheckImageFile(FDir.path()));
    }
};

// A console application object is enough, as no widget is used. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestImageCheck)
#include "tst_image_check.moc"
