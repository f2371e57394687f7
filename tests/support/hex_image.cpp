/*
 * Builds hex images from a Layout and, separately, the flash contents they should produce. Lines
 * turns segments into records through Record, which adds the checksum; Text joins the lines and
 * WriteFile stores them. Flash works from the same Layout without parsing that text, so a change
 * to how Lines places data must be made in Flash too.
 */
#include "hex_image.h"

#include <QFile>

namespace HexImage {

QByteArray SeededBytes(uint32_t seed, int count) {
    QByteArray bytes(count, '\0');
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (int i = 0; i < count; ++i) {
        state ^= state << 13; // xorshift32: cheap, and every seed gives its own sequence
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The length field is one byte, so data may hold at most 255 bytes.
QByteArray Record(int type, uint16_t offset, const QByteArray& data) {
    QByteArray bytes;
    bytes += static_cast<char>(data.size());
    bytes += static_cast<char>(offset >> 8);
    bytes += static_cast<char>(offset & 0xFF);
    bytes += static_cast<char>(type);
    bytes += data;
    unsigned sum = 0;
    for (const char byte : bytes)
        sum += static_cast<unsigned char>(byte);
    // Makes all bytes add up to 0 modulo 256. For 02 00 00 02 00 00 the sum is 4, giving FC; the
    // outer modulo turns 0x100 into 0 when the sum is already a multiple of 256.
    bytes += static_cast<char>((0x100 - sum % 0x100) % 0x100);
    return ":" + bytes.toHex().toUpper();
}

QByteArray DataRecord(uint16_t offset, const QByteArray& data) {
    return Record(0, offset, data);
}

QByteArray SegmentRecord(uint16_t segment) {
    return Record(2, 0, QByteArray(1, char(segment >> 8)) + char(segment & 0xFF));
}

QByteArray EndRecord() {
    return Record(1, 0, {});
}

Layout SeededLayout(const QList<int>& records, uint32_t seed) {
    Layout layout;
    // A new Layout already has one empty segment, which would otherwise stay in front of the
    // seeded ones.
    layout.Segments.clear();
    for (qsizetype i = 0; i < records.size(); ++i)
        layout.Segments.append(SeededBytes(seed + uint32_t(i), records.at(i) * 16));
    return layout;
}

QList<QByteArray> Lines(const Layout& layout) {
    const int step = layout.OffsetStep > 0 ? layout.OffsetStep : layout.RecordBytes;
    QList<QByteArray> lines;
    for (qsizetype s = 0; s < layout.Segments.size(); ++s) {
        // A segment value counts units of 16 bytes, so segment 1 is written as 0x1000.
        lines.append(SegmentRecord(uint16_t(s * (SegmentSize >> 4))));
        const QByteArray& data = layout.Segments.at(s);
        for (qsizetype at = 0, n = 0; at < data.size(); at += layout.RecordBytes, ++n)
            lines.append(DataRecord(uint16_t(n * step), data.mid(at, layout.RecordBytes)));
    }
    if (layout.WithEndRecord)
        lines.append(EndRecord());
    if (layout.LowerCase)
        for (QByteArray& line : lines)
            line = line.toLower();
    return lines;
}

QByteArray Text(const Layout& layout) {
    QByteArray text;
    for (const QByteArray& line : Lines(layout))
        text += line + layout.LineEnd;
    return text;
}

bool WriteFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    // The write may still sit in QFile's buffer; flush brings out an error such as a full disk.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text) == text.size() && file.flush();
}

bool WriteFile(const QString& path, const Layout& layout) {
    return WriteFile(path, Text(layout));
}

QByteArray Flash(const Layout& layout) {
    const int step = layout.OffsetStep > 0 ? layout.OffsetStep : layout.RecordBytes;
    QByteArray flash(FlashSize, char(0xFF));
    for (qsizetype s = 0; s < layout.Segments.size() && s < 2; ++s) {
        const QByteArray& data = layout.Segments.at(s);
        for (qsizetype i = 0; i < data.size(); ++i) {
            // Record number times step, plus the place within the record: with 16-byte records and
            // a step of 32, byte 17 lands at 1 * 32 + 1 = 33, and 16 to 31 stay 0xFF.
            const qsizetype address =
                s * SegmentSize + i / layout.RecordBytes * step + i % layout.RecordBytes;
            if (address < FlashSize)
                flash[address] = data.at(i);
        }
    }
    return flash;
}

} // namespace HexImage
