#pragma once
// Hexadecimal digits of the image records, upper or lower case.

// The value of one hexadecimal digit, or -1 when the character is none.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The value of the two digits at `text[at]`, `text[at + 1]`, or -1 when either is no digit.
template <typename Text> int HexPairValue(const Text& text, int at) {
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}
