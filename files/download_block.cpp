/*
 * Turns image records into 134-byte frames and hands them out byte by byte through callbacks. For
 * each block the caller runs ClearBlock, then SendNextBlock, which fills BlockBuffer through
 * ParseRecordData and lets SendBlock add address and checksum. Without ClearBlock, slots that get
 * no record would repeat the previous frame's data. ExtAddrPending carries a segment record over
 * to the next ClearBlock.
 */
#include "files/download_block.h"

#include "files/hex_digits.h"
#include "link/error_report.h"
#include "link/short_string.h"

namespace {

constexpr int AddressEntries = 5;
constexpr int DataEntries = 128;
constexpr int ChecksumEntry = AddressEntries + DataEntries;
constexpr int SlotBytes = 16;
constexpr int SlotsPerBlock = DataEntries / SlotBytes;

QByteArray Hex2(int value) {
    return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0').toUpper();
}

} // namespace

void DownloadBlock::ClearBlock() {
    BlockBuffer.fill(255);
    if (ExtAddrPending)
        BlockAddress = 511; // the next build makes it 512: load address 0x10000
}

void DownloadBlock::SendNextBlock(ImageFile& image) {
    ++BlockAddress;
    ++BlockNo;
    int k = 0;
    // Stops at a segment record too, so data of two segments never share a block. Slots fill in
    // reading order; the records' own offsets are not used.
    do {
        ImageEnded = image.AtEnd();
        if (ImageEnded)
            break;
        const QByteArray line = image.ReadLine();
        const QByteArray type = ShortString::Copy(line, 8, 2);
        if (type == "02") {
            ExtAddrPending = true;
        } else if (type == "01") {
            ImageEnded = true;
        } else if (type == "00") {
            ++k;
            // A 16-byte record has 43 characters; without the nine before the data and the two of
            // the checksum, 32 digits remain.
            ParseRecordData(ShortString::Copy(line, 10, int(line.size()) - 11), k);
            ExtAddrPending = false;
        }
    } while (k != SlotsPerBlock && !ImageEnded && !ExtAddrPending);
    // A partly filled last block is still sent; only a call that meets the end without any data
    // record finishes the upload.
    if (k == 0 && ImageEnded) {
        UploadFinished = true;
    } else {
        SendBlock();
    }
    // Shown once the frame is on its way: the gauge repaints at once, which would hold the
    // frame back.
    if (ShowProgress)
        ShowProgress(BlockNo, BlockCount);
}

void DownloadBlock::SendBlock() {
    // Block 512 gives 512 * 128 = 0x10000, sent as the last five of the digits 00010000.
    const uint32_t loadAddress = static_cast<uint32_t>(BlockAddress) * 128u;
    const QByteArray address =
        QByteArray::number(loadAddress, 16).rightJustified(8, '0').toUpper().mid(3, 5);
    for (int i = 0; i < AddressEntries; ++i)
        BlockBuffer[i] = CharCode(address.mid(i, 1));
    BlockBuffer[ChecksumEntry] = BlockChecksum();

    for (int i = 0; i < int(BlockBuffer.size()); ++i)
        if (SendByte)
            SendByte(static_cast<uint8_t>(BlockBuffer[i] & 0xFF));
    if (FrameSent)
        FrameSent();
    if (CaptureEnabled && CaptureEnabled() && WriteCapture) {
        QByteArray firstText;
        QByteArray secondText;
        for (int i = AddressEntries; i < ChecksumEntry; ++i)
            (i < AddressEntries + DataEntries / 2 ? firstText : secondText) += Hex2(BlockBuffer[i]);
        WriteCapture(QByteArray::number(BlockAddress) + "  " + address + "  " +
                         Hex2(BlockBuffer[ChecksumEntry]),
                     "[bl]");
        WriteCapture(firstText, "[bl]");
        WriteCapture(secondText, "[bl]");
    }
}

void DownloadBlock::ParseRecordData(const QByteArray& data, int k) {
    if (k < 1 || k > SlotsPerBlock)
        return;
    // The padding makes a short record end in 0xFF: "0102" gives 01, 02 and fourteen bytes of
    // 0xFF.
    const QByteArray digits = (data + QByteArray(33, 'F')).left(2 * SlotBytes);
    for (int i = 1; i <= SlotBytes; ++i) {
        const int value = HexPairValue(digits, 2 * i - 2);
        // The image check refuses such records; this guards against a file changed since.
        if (value < 0)
            throw IoError(
                QStringLiteral("Image data is not hexadecimal: %1").arg(QString::fromLatin1(data)));
        BlockBuffer[16 * (k - 1) + i + 4] = value;
    }
}

int DownloadBlock::BlockChecksum() const {
    int sum = 0;
    for (int i = AddressEntries; i < ChecksumEntry; ++i)
        sum = (sum + BlockBuffer[i]) % 256;
    // The address is not covered. For 128 bytes of 0xFF the sum is 128 modulo 256, so the checksum
    // is 127.
    return 255 - sum;
}

QByteArray DownloadBlock::Frame() const {
    QByteArray frame;
    frame.reserve(int(BlockBuffer.size()));
    for (const int entry : BlockBuffer)
        frame += static_cast<char>(entry & 0xFF);
    return frame;
}
