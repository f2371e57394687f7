#pragma once
// Texts that travel to and from the unit, and lines of the data files, are bytes: one character
// per byte, at most 255 of them, positions counted from 1 where the protocol speaks of them.
#include <QByteArray>

#include <cstdint>

namespace ShortString {
inline constexpr int MaxLength = 255;

// Cuts a text to the 255 characters a short string holds.
inline QByteArray Cut(const QByteArray& text) {
    return text.size() > MaxLength ? text.left(MaxLength) : text;
}

// Characters from position `from` (counted from 1), at most `count` of them; empty when the text
// ends before `from`.
inline QByteArray Copy(const QByteArray& text, int from, int count) {
    if (from < 1 || from > text.size() || count <= 0)
        return {};
    return text.mid(from - 1, count);
}

// Position (from 1) of the first occurrence of `what`, 0 when it does not occur. An empty text
// occurs nowhere: a wait for nothing must not be satisfied by whatever is in the buffer.
inline int Pos(const QByteArray& what, const QByteArray& text) {
    if (what.isEmpty())
        return 0;
    return static_cast<int>(text.indexOf(what)) + 1;
}
} // namespace ShortString

// The 8-bit code of a one-character text; every character that goes to the port passes here.
inline int16_t CharCode(const QByteArray& text) {
    return text.isEmpty() ? int16_t{0}
                          : static_cast<int16_t>(static_cast<unsigned char>(text.at(0)));
}
