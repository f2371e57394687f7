#pragma once
// Intel hexadecimal images for tests, laid out as the upload expects them: a leading segment
// record, data records at consecutive offsets from 0, an optional second segment at 0x10000
// and an end record. Also what a unit's flash holds once such an image is written into it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace HexImage {

inline constexpr int SegmentSize = 0x10000;
inline constexpr int FlashSize = 2 * SegmentSize;

// `count` bytes that depend only on `seed`.
QByteArray SeededBytes(uint32_t seed, int count);

// One record ":LLAAAATT<data>CC" with its checksum, upper-case digits.
QByteArray Record(int type, uint16_t offset, const QByteArray& data);
QByteArray DataRecord(uint16_t offset, const QByteArray& data);
QByteArray SegmentRecord(uint16_t segment); // type 02; segment 0x1000 is linear 0x10000
QByteArray EndRecord();                     // ":00000001FF"

struct Layout {
    // The data of each segment: the first at address 0, the second at 0x10000. The first
    // segment's record ":020000020000FC" always leads the image, even when its data is empty.
    QList<QByteArray> Segments{QByteArray()};
    int RecordBytes = 16; // data bytes per record; the last record of a segment may hold fewer
    int OffsetStep = 0;   // offset from one record to the next; 0 means RecordBytes
    bool WithEndRecord = true;
    bool LowerCase = false; // digits written in lower case
    QByteArray LineEnd = "\r\n";
};

// `records[i]` full 16-byte records of seeded bytes in segment i.
Layout SeededLayout(const QList<int>& records, uint32_t seed = 1);

QList<QByteArray> Lines(const Layout& layout);
QByteArray Text(const Layout& layout);

// Writes `text` (or the image of `layout`) to `path`; false when it cannot be written.
bool WriteFile(const QString& path, const QByteArray& text);
bool WriteFile(const QString& path, const Layout& layout);

// The flash of a unit after the image is written: FlashSize bytes, 0xFF where no data went.
QByteArray Flash(const Layout& layout);

} // namespace HexImage
