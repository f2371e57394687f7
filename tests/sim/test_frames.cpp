/*
 * Builds the frames and the block contents that the download tests send and later look for in the
 * flash.
 */
#include "test_frames.h"

#include <QString>

QByteArray downloadFrame(quint32 loadAddress, const QByteArray& data) {
    QByteArray payload = data.left(128);
    payload.append(128 - payload.size(), char(0xFF));
    unsigned sum = 0;
    for (const char c : payload) {
        sum += static_cast<unsigned char>(c);
    }
    const QByteArray address = QString::asprintf("%08X", loadAddress).right(5).toLatin1();
    // A data sum of 300 leaves 44 modulo 256, so the checksum byte is 255 - 44 = 211.
    return address + payload + char(255 - sum % 256);
}

QByteArray blockPattern(int block) {
    QByteArray data(128, '\0');
    for (int i = 0; i < data.size(); ++i) {
        data[i] = char((block * 31 + i * 7) & 0xFF);
    }
    return data;
}
