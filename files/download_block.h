#pragma once
// The 134-byte download frame: five hexadecimal characters of load address, 128 bytes of image
// data in eight 16-byte slots, and a checksum byte; and the counters that number the frames.
#include "files/image_file.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>

class DownloadBlock {
public:
    std::array<int, 134> BlockBuffer{};
    int32_t BlockAddress = -1;
    int32_t BlockNo = -1;
    int16_t BlockCount = 0;
    bool ExtAddrPending = false;
    bool ImageEnded = false;
    bool UploadFinished = false;

    // Where the frame's bytes go (SendByte of the link, FrameSent), where the progress is shown
    // (the block line and gauge of the main window), and the capture log (called only while it is
    // on).
    std::function<void(uint8_t)> SendByte;
    // Told once the whole frame has been handed over, before anything is shown of it.
    std::function<void()> FrameSent;
    std::function<void(int32_t blockNo, int16_t blockCount)> ShowProgress;
    std::function<bool()> CaptureEnabled;
    std::function<void(const QByteArray& text, const QByteArray& tag)> WriteCapture;

    void ClearBlock();
    // Reads the records of the next block from `image` and sends the frame, or sets
    // UploadFinished when no data record is left. Raises IoError when reading fails.
    void SendNextBlock(ImageFile& image);
    void SendBlock(); // completes address and checksum, sends all 134 bytes, captures
    void ParseRecordData(const QByteArray& data, int k);
    int BlockChecksum() const;
    // The frame as it was last sent (or would be sent now).
    QByteArray Frame() const;
};
