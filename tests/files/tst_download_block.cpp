// The download frame against the worked example, byte for byte, and the block model against an
// independent reading of the same image by srecord's srec_cat.
#include "files/download_block.h"
#include "files/image_check.h"
#include "link/error_report.h"
#include "support/hex_image.h"
#include "support/required_tool.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace HexImage;

namespace {

// Five hexadecimal address digits, 128 data bytes and one checksum byte: 5 + 128 + 1 = 134. The
// data starts at index 5 and the checksum sits at index 133.
constexpr int FrameSize = 134;

// A block builder wired to collect what it sends, shows and captures.
struct Harness {
    DownloadBlock Block;
    QByteArray Sent;
    QList<QPair<int, int>> Progress;
    QList<QPair<QByteArray, QByteArray>> Captured; // text, tag
    bool Capture = true;

    Harness() {
        // The callbacks hold `this`, so a Harness must stay where it was built: a copy's block
        // would still write into the first object's lists.
        Block.SendByte = [this](uint8_t byte) { Sent += char(byte); };
        Block.ShowProgress = [this](int32_t no, int16_t count) { Progress.append({no, count}); };
        Block.CaptureEnabled = [this] { return Capture; };
        Block.WriteCapture = [this](const QByteArray& text, const QByteArray& tag) {
            Captured.append({text, tag});
        };
        Block.ClearBlock(); // as at start-up
    }
    // One request of the unit: clear, then build and send the next block.
    void Next(ImageFile& image) {
        // The clear sets the data back to 0xFF before a record is read, so slots that no record
        // fills go out as 0xFF.
        Block.ClearBlock();
        Block.SendNextBlock(image);
    }
};

// The checksum is handed in instead of being summed here, so an expected frame does not depend on
// the arithmetic under test.
QByteArray FrameOf(const QByteArray& address, const QByteArray& data, int checksum) {
    return address + data + char(checksum);
}

} // namespace

class TestDownloadBlock : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

    // Writes `text` and opens it as step 42 does: the first line is consumed by the check.
    void OpenImage(ImageFile& image, const QByteArray& text, bool consumeFirstLine = true) {
        const QString path = FDir.filePath(QStringLiteral("image.h86"));
        QVERIFY(HexImage::WriteFile(path, text));
        image.Open(path);
        if (consumeFirstLine)
            image.ReadLine();
    }

    // Runs the whole upload as the flash download exchange does and writes every frame into a
    // flash of 0x20000 bytes at the frame's address.
    QByteArray FlashedByModel(const QString& path, int* frames) {
        ImageFile image;
        image.Open(path);
        image.ReadLine();
        Harness h;
        h.Capture = false;
        *frames = 0;
        // Addresses that no frame covers keep 0xFF. srec_cat is given the same filler, so the two
        // images can be compared whole.
        QByteArray flash(FlashSize, char(0xFF));
        // The guard ends the loop should the builder report no end: 4 * 131072 / 128 = 4096
        // builds, four times the 1024 blocks that fit in the flash.
        for (int guard = 0; guard < 4 * FlashSize / 128 && !h.Block.UploadFinished; ++guard) {
            h.Sent.clear();
            h.Next(image);
            // A build that sets this flag itself found no more records, as happens when the data
            // ended exactly on a block boundary. It adds nothing to the frame count.
            if (h.Block.UploadFinished) {
                if (!h.Sent.isEmpty())
                    qWarning("bytes sent although the upload finished");
                break;
            }
            if (h.Sent.size() != FrameSize) {
                qWarning("a frame of %d bytes", int(h.Sent.size()));
                return {};
            }
            // The sum runs from index 5 to 133, so it covers the data and the checksum but not the
            // address digits.
            int sum = 0;
            for (int i = 5; i < FrameSize; ++i)
                sum += uchar(h.Sent.at(i));
            if (sum % 256 != 255) {
                qWarning("frame checksum wrong");
                return {};
            }
            bool ok = false;
            // The last address that passes is "1FF80", as 0x1FF80 + 128 = 0x20000. Beyond it, or
            // with digits that do not parse, the empty result fails the size comparison in
            // matchesSrecord.
            const int address = h.Sent.left(5).toInt(&ok, 16);
            if (!ok || address + 128 > FlashSize) {
                qWarning("frame address %s", h.Sent.left(5).constData());
                return {};
            }
            // As many bytes go in as come out, so the array keeps its size. A later frame for the
            // same address overwrites the earlier one, which is how data erased by a third segment
            // record shows up.
            flash.replace(address, 128, h.Sent.mid(5, 128));
            ++*frames;
            // ImageEnded comes with a last frame, which has just been stored and counted. The
            // driver has to set UploadFinished itself to stop before another build.
            if (h.Block.ImageEnded)
                h.Block.UploadFinished = true;
        }
        return flash;
    }

    QByteArray FlashedBySrecord(const QString& path) {
        const QString out = FDir.filePath(QStringLiteral("srecord.bin"));
        // An output left by an earlier row could otherwise be taken for this row's result if
        // srec_cat wrote nothing.
        QFile::remove(out);
        QProcess srec;
        // The fill covers the gaps from 0 up to, but not including, 0x20000, so the binary has the
        // full 131072 bytes even where the image holds no data.
        srec.start(QStringLiteral("srec_cat"),
                   {path, "-intel", "-fill", "0xFF", "0", "0x20000", "-o", out, "-binary"});
        if (!srec.waitForFinished(60000) || srec.exitCode() != 0) {
            qWarning("srec_cat: %s", srec.readAllStandardError().constData());
            return {};
        }
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void workedExample() {
        ImageFile image;
        QByteArray sixteen;
        for (int i = 0; i < 16; ++i)
            sixteen += char(i);
        // This image begins with a data record, so its first line must not be consumed; the build
        // would miss the sixteen bytes.
        OpenImage(image, DataRecord(0, sixteen) + "\r\n" + EndRecord() + "\r\n", false);
        Harness h;
        // The build counts up before it uses the number: 2 becomes 3, and 3 * 128 = 384 = 0x180
        // gives the address digits "00180".
        h.Block.BlockAddress = 2; // three blocks were built before
        h.Block.BlockNo = 2;
        h.Block.BlockCount = 7;
        h.Next(image);

        // The bytes 0 to 15 add up to 120 and the 112 filler bytes to 28560, together 28680 with
        // the low byte 0x08. The checksum is 0xFF - 0x08 = 0xF7.
        const QByteArray expected = FrameOf("00180", sixteen + QByteArray(112, char(0xFF)), 0xF7);
        QCOMPARE(h.Block.BlockAddress, 3);
        QCOMPARE(h.Sent, expected);
        QCOMPARE(h.Block.Frame(), expected);
        QCOMPARE(h.Progress, (QList<QPair<int, int>>{{3, 7}}));
        // The end record came after one of eight slots was filled, so the end is reported together
        // with a block that still had to be sent. The upload counts as finished one build later.
        QVERIFY(h.Block.ImageEnded);
        QVERIFY(!h.Block.UploadFinished);
        const QByteArray tag = "[bl]";
        // The first text has number, address and checksum. The other two hold 64 data bytes each
        // as 128 digits; here the first of them is 32 digits of data and 96 of filler.
        const QList<QPair<QByteArray, QByteArray>> capture{
            {"3  00180  F7", tag},
            {"000102030405060708090A0B0C0D0E0F" + QByteArray(96, 'F'), tag},
            {QByteArray(128, 'F'), tag}};
        QCOMPARE(h.Captured, capture);

        // A resend carries the same bytes and the same capture texts.
        h.Sent.clear();
        h.Captured.clear();
        // SendBlock takes no image: it sends the frame still held from the last build, so a resend
        // cannot move on in the file.
        h.Block.SendBlock();
        QCOMPARE(h.Sent, expected);
        QCOMPARE(h.Captured, capture);

        // With the capture log off nothing is captured, the frame is the same.
        h.Sent.clear();
        h.Captured.clear();
        h.Capture = false;
        h.Block.SendBlock();
        QCOMPARE(h.Sent, expected);
        QVERIFY(h.Captured.isEmpty());

        // The next build finds nothing more: it still counts and reports, and sends nothing.
        h.Sent.clear();
        h.Next(image);
        QVERIFY(h.Block.UploadFinished);
        QVERIFY(h.Sent.isEmpty());
        QCOMPARE(h.Progress.last(), (QPair<int, int>{4, 7}));
    }

    void emptyBlockChecksum() {
        DownloadBlock block;
        block.ClearBlock();
        // 128 bytes of 0xFF sum to 32640, low byte 0x80, and 0xFF - 0x80 = 0x7F. Working this out
        // does not store it: the frame compared next still ends in 0xFF.
        QCOMPARE(block.BlockChecksum(), 0x7F);
        QCOMPARE(block.Frame(), QByteArray(FrameSize, char(0xFF)));
    }

    void blockAfterSegmentRecord() {
        // Eight records fill block 0; the segment record then ends block 1 before any data,
        // which goes out as 0xFF at 00080; block 2 has the load address 0x10000.
        ImageFile image;
        QByteArray text;
        for (int n = 0; n < 8; ++n)
            text += DataRecord(uint16_t(16 * n), SeededBytes(n, 16)) + "\r\n";
        text += SegmentRecord(0x1000) + "\r\n" + DataRecord(0, SeededBytes(9, 16)) + "\r\n";
        OpenImage(image, text, false);
        Harness h;
        h.Capture = false;
        QList<QByteArray> frames;
        for (int i = 0; i < 3; ++i) {
            h.Sent.clear();
            h.Next(image);
            frames.append(h.Sent);
        }
        QCOMPARE(frames.at(0).left(5), QByteArray("00000"));
        QCOMPARE(frames.at(1), FrameOf("00080", QByteArray(128, char(0xFF)), 0x7F));
        QCOMPARE(frames.at(2).left(5), QByteArray("10000"));
        // 0x10000 / 128 = 512: the address number jumps with the segment, while the block number
        // goes on counting 0, 1, 2.
        QCOMPARE(h.Block.BlockAddress, 512);
        QCOMPARE(h.Block.BlockNo, 2);
        QCOMPARE(frames.at(2).mid(5, 16), SeededBytes(9, 16));
        QVERIFY(!h.Block.ExtAddrPending);
    }

    void recordsPerBuild_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("endRecord");
        QTest::addColumn<bool>("endedAfterFirst");
        // Eight records fill the block before the end record is read, so the first build cannot
        // tell that the image is over; a second one finds out.
        QTest::newRow("eight records, end record") << 8 << true << false;
        QTest::newRow("three records, end record") << 3 << true << true;
        QTest::newRow("three records, no end record") << 3 << false << true;
    }
    void recordsPerBuild() {
        QFETCH(int, records);
        QFETCH(bool, endRecord);
        QFETCH(bool, endedAfterFirst);
        Layout layout = SeededLayout({records});
        layout.WithEndRecord = endRecord;
        ImageFile image;
        OpenImage(image, HexImage::Text(layout));
        Harness h;
        h.Next(image);
        QCOMPARE(h.Sent.size(), FrameSize);
        QCOMPARE(h.Sent.mid(5, 16 * records), layout.Segments.at(0));
        QCOMPARE(h.Sent.mid(5 + 16 * records, 128 - 16 * records),
                 QByteArray(128 - 16 * records, char(0xFF)));
        QCOMPARE(h.Block.ImageEnded, endedAfterFirst);
        QVERIFY(!h.Block.UploadFinished);
        QCOMPARE(h.Progress.first(), (QPair<int, int>{0, 0})); // the first block is block 0
        if (!endedAfterFirst) {
            h.Sent.clear();
            h.Next(image);
            QVERIFY(h.Block.UploadFinished);
            QVERIFY(h.Sent.isEmpty());
        }
    }

    void parseRecordData_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("slot");
        const QByteArray bytes = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
        QTest::newRow("16 bytes") << bytes.toHex().toUpper() << bytes;
        QTest::newRow("lower case") << bytes.toHex() << bytes;
        QTest::newRow("8 bytes") << bytes.left(8).toHex()
                                 << bytes.left(8) + QByteArray(8, char(0xFF));
        // The lone digit 3 becomes 3F: the missing low half keeps the F of the cleared slot.
        QTest::newRow("odd digit count")
            << QByteArray("123") << QByteArray::fromHex("123F") + QByteArray(14, char(0xFF));
        QTest::newRow("32 bytes: the first 16 only")
            << bytes.toHex() + QByteArray(32, '0') << bytes;
        QTest::newRow("empty") << QByteArray() << QByteArray(16, char(0xFF));
    }
    void parseRecordData() {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, slot);
        DownloadBlock block;
        block.ClearBlock();
        // Record numbers start at 1, so record 3 fills data bytes 32 to 47, from index 37 of the
        // frame. The bytes on both sides must stay 0xFF, so a long record may not spill into the
        // next slot.
        block.ParseRecordData(data, 3);
        const QByteArray frame = block.Frame();
        QCOMPARE(frame.mid(5 + 32, 16), slot);
        QCOMPARE(frame.left(5 + 32), QByteArray(5 + 32, char(0xFF)));
        QCOMPARE(frame.mid(5 + 48), QByteArray(FrameSize - 5 - 48, char(0xFF)));
    }

    void notHexadecimalRaisesIoError() {
        DownloadBlock block;
        block.ClearBlock();
        QVERIFY_THROWS_EXCEPTION(IoError, block.ParseRecordData("00112G", 1));
    }

    void matchesSrecord_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("flash"); // what the image means
        QTest::addColumn<bool>("checkAccepts");
        QTest::addColumn<int>("frames");
        auto row = [](const char* name, const Layout& layout, int frames) {
            QTest::newRow(name) << HexImage::Text(layout) << HexImage::Flash(layout) << true
                                << frames;
        };
        row("one segment", SeededLayout({21}), 3);
        row("two segments", SeededLayout({16, 10}, 5), 5); // with a frame of 0xFF at 00100
        // Eight records, then three cut off by the segment record, then five of the second
        // segment: three frames. There is no filler frame because the segment record came in a
        // block that already held data.
        row("segment record in the middle of a block", SeededLayout({11, 5}, 9), 3);
        row("exactly eight records", SeededLayout({8}), 1);
        row("three records", SeededLayout({3}), 1);
        Layout noEnd = SeededLayout({13});
        noEnd.WithEndRecord = false;
        row("no end record", noEnd, 2);
        // Five times 16 bytes make 80, split into ten records of 8. Each takes a slot, so eight
        // fill the first block and two go into the second.
        Layout halves = SeededLayout({5});
        halves.RecordBytes = 8;
        halves.OffsetStep = 16; // the model gives each record a whole slot
        row("8-byte records in whole slots", halves, 2);
        Layout shortLast = SeededLayout({10, 3});
        shortLast.Segments[0].chop(9);
        shortLast.Segments[1].chop(1);
        row("short record last of each segment", shortLast, 3);
        Layout lower = SeededLayout({12, 2}, 3);
        lower.LowerCase = true;
        lower.LineEnd = "\n";
        row("lower-case digits", lower, 3);

        // What the check refuses, the model would indeed flash wrongly.
        Layout packed = SeededLayout({4});
        // The offsets advance by 8 here, yet the builder gives each of the eight records a 16-byte
        // slot, so 64 bytes are spread over a whole block.
        packed.RecordBytes = 8;
        QTest::newRow("8-byte records packed: refused")
            << HexImage::Text(packed) << HexImage::Flash(packed) << false << 1;
        QList<QByteArray> wide{SegmentRecord(0), DataRecord(0, SeededBytes(4, 32)), EndRecord()};
        // The empty flash column means no expectation: matchesSrecord then skips comparing it with
        // the srec_cat output.
        QTest::newRow("32-byte record: refused")
            << (wide.join("\r\n") + "\r\n") << QByteArray() << false << 1;
        // The line after a third segment record goes out as 0xFF over 0x10000.
        Layout twoSegments = SeededLayout({2, 2});
        twoSegments.WithEndRecord = false;
        const QList<QByteArray> erasing{SegmentRecord(0x2000), Record(3, 0, QByteArray(4, '\0')),
                                        EndRecord()};
        QTest::newRow("third segment record, then a start address record: refused")
            << ((Lines(twoSegments) + erasing).join("\r\n") + "\r\n")
            << HexImage::Flash(twoSegments) << false << 3;
    }
    void matchesSrecord() {
        REQUIRE_TOOL("srec_cat", "srecord");
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, flash);
        QFETCH(bool, checkAccepts);
        QFETCH(int, frames);
        const QString path = FDir.filePath(QStringLiteral("compare.h86"));
        QVERIFY(HexImage::WriteFile(path, text));

        const QByteArray bySrecord = FlashedBySrecord(path);
        QCOMPARE(bySrecord.size(), FlashSize);
        // Settling first that srec_cat reads what the layout describes makes a later mismatch
        // point at the block model.
        if (!flash.isEmpty())
            QVERIFY2(bySrecord == flash, "the test image does not hold what it was made from");
        int sent = 0;
        const QByteArray byModel = FlashedByModel(path, &sent);
        QCOMPARE(byModel.size(), FlashSize);
        QCOMPARE(sent, frames);

        const bool accepted = CheckImageFile(path).Result == ImageCheckResult::Good;
        QCOMPARE(accepted, checkAccepts);
        // Both directions count: a refused image must really come out different, so a check that
        // became too strict fails here as well.
        if (checkAccepts) {
            QVERIFY2(byModel == bySrecord, "the block model flashes other bytes than srec_cat");
        } else {
            QVERIFY2(byModel != bySrecord, "a refused image would have been flashed rightly");
        }
    }
};

QTEST_GUILESS_MAIN(TestDownloadBlock)
#include "tst_download_block.moc"
