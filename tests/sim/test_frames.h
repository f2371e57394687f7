// Download frames as the PC builds them: the last five hex digits of the block's load
// address, 128 data bytes, and a checksum that brings the data to 255 modulo 256.
#pragma once

#include <QByteArray>

// loadAddress in bytes; data is padded with 0xFF to 128 bytes.
QByteArray downloadFrame(quint32 loadAddress, const QByteArray& data);
// 128 bytes that differ from block to block.
QByteArray blockPattern(int block);
