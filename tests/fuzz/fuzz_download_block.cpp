// The block builder over arbitrary images, driven as the flash download drives it. Every build
// ends, every frame is well formed, and for an image the check accepts, a unit that writes each
// frame where its address says ends up with every data byte exactly where its record puts it
// (the first segment from 0, the second from 0x10000) and 0xFF everywhere else. A data field
// handed straight to ParseRecordData fills its own slot and nothing else.
#include "files/download_block.h"
#include "files/hex_digits.h"
#include "files/image_check.h"
#include "files/image_file.h"
#include "fuzz_support.h"
#include "link/error_report.h"

#include <QList>
#include <vector>

namespace {

constexpr int FrameSize = 134;
constexpr int SegmentSize = 0x10000;
constexpr int FlashSize = 2 * SegmentSize;

QList<QByteArray> ImageLines(const QString& path) {
    ImageFile image;
    image.Open(path);
    QList<QByteArray> lines;
    while (!image.AtEnd())
        lines.append(image.ReadLine());
    image.Close();
    return lines;
}

// The flash an accepted image describes. The check has vouched for the records' digits, byte
// counts and offsets; what is left to see is that they land where they say.
void DescribeFlash(const QList<QByteArray>& lines, std::vector<uint8_t>& flash) {
    flash.assign(FlashSize, 0xFF);
    int segments = 1; // the first line is a segment record
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (line.size() < 9)
            continue;
        const QByteArray type = line.mid(7, 2);
        if (type == "01")
            break;
        if (type == "02")
            ++segments;
        if (type != "00")
            continue;
        FUZZ_CHECK(segments <= 2);
        const int count = HexPairValue(line, 1);
        const int at =
            (segments - 1) * SegmentSize + HexPairValue(line, 3) * 256 + HexPairValue(line, 5);
        FUZZ_CHECK(count >= 0 && at >= 0 && at + count <= FlashSize);
        for (int b = 0; b < count; ++b)
            flash[at + b] = static_cast<uint8_t>(HexPairValue(line, 9 + 2 * b));
    }
}

// The frame's load address, after checking the frame's form.
int CheckedFrameAddress(const QByteArray& frame) {
    FUZZ_CHECK(frame.size() == FrameSize);
    int address = 0;
    for (int i = 0; i < 5; ++i) {
        const char c = frame.at(i);
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
        address = address * 16 + HexDigitValue(c);
    }
    FUZZ_CHECK(address % 128 == 0);
    int sum = 0;
    for (int i = 5; i < FrameSize; ++i)
        sum += static_cast<uint8_t>(frame.at(i));
    FUZZ_CHECK(sum % 256 == 255);
    return address;
}

void CheckParseRecordData(const QByteArray& field, int k) {
    DownloadBlock block;
    block.ClearBlock();
    const auto before = block.BlockBuffer;
    const QByteArray digits = (field + QByteArray(32, 'F')).left(32);
    bool allHex = true;
    for (const char c : digits)
        allHex = allHex && HexDigitValue(c) >= 0;
    try {
        block.ParseRecordData(field, k);
        FUZZ_CHECK(allHex || k < 1 || k > 8);
    } catch (const IoError&) {
        FUZZ_CHECK(!allHex && k >= 1 && k <= 8);
        return;
    }
    const int slotStart = 5 + 16 * (k - 1);
    for (int i = 0; i < FrameSize; ++i) {
        const bool inSlot = k >= 1 && k <= 8 && i >= slotStart && i < slotStart + 16;
        if (!inSlot)
            FUZZ_CHECK(block.BlockBuffer[i] == before[i]);
        else
            FUZZ_CHECK(block.BlockBuffer[i] == HexPairValue(digits, 2 * (i - slotStart)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file(QStringLiteral("image.h86"));
    // Kept from one input to the next: allocating 128 KB twice per input halves the speed.
    static std::vector<uint8_t> flash;
    static std::vector<uint8_t> described;
    const QByteArray content = FuzzBytes(data, size);
    const QString path = file.Write(content);
    const QList<QByteArray> lines = ImageLines(path);
    const bool accepted = CheckImageFile(path).Result == ImageCheckResult::Good;

    if (!lines.isEmpty())
        CheckParseRecordData(lines.first().mid(9), size > 0 ? data[0] % 10 - 1 : 1);

    DownloadBlock block;
    QByteArray sent;
    sent.reserve(FrameSize);
    block.SendByte = [&sent](uint8_t byte) { sent += char(byte); };
    block.ClearBlock();
    ImageFile image;
    image.Open(path);
    if (!image.AtEnd())
        image.ReadLine(); // the check of step 42 has read the first line
    flash.assign(FlashSize, 0xFF);
    int builds = 0;
    try {
        while (!block.UploadFinished) {
            // Each build reads a line or meets the end of the image.
            FUZZ_CHECK(++builds <= lines.size() + 1);
            sent.clear();
            block.ClearBlock();
            block.SendNextBlock(image);
            if (block.UploadFinished) {
                FUZZ_CHECK(sent.isEmpty());
                break;
            }
            FUZZ_CHECK(sent == block.Frame());
            const int address = CheckedFrameAddress(sent);
            if (accepted) {
                FUZZ_CHECK(address + 128 <= FlashSize);
                std::copy(sent.begin() + 5, sent.begin() + 133, flash.begin() + address);
            }
            if (block.ImageEnded)
                block.UploadFinished = true;
        }
    } catch (const IoError&) {
        // Only a record the check refuses can hold a character that is no hexadecimal digit.
        FUZZ_CHECK(!accepted);
        return 0;
    }
    if (accepted) {
        DescribeFlash(lines, described);
        FUZZ_CHECK(flash == described);
    }
    return 0;
}
