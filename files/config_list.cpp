#include "files/config_list.h"

#include "files/text_line.h"
#include "link/short_string.h"

#include <QFile>
#include <optional>

namespace {

// The count line as the old number conversion read it: leading blanks, an optional sign, "$"
// for hexadecimal, and nothing after the digits; anything else is no number.
std::optional<long long> CountValue(const QByteArray& line) {
    qsizetype at = 0;
    while (at < line.size() && (line.at(at) == ' ' || line.at(at) == '\t'))
        ++at;
    bool negative = false;
    if (at < line.size() && (line.at(at) == '+' || line.at(at) == '-'))
        negative = line.at(at++) == '-';
    int base = 10;
    if (at < line.size() && line.at(at) == '$') {
        base = 16;
        ++at;
    }
    if (at == line.size())
        return std::nullopt;
    long long value = 0;
    for (; at < line.size(); ++at) {
        const char c = line.at(at);
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFLL) // far beyond any usable count; stop before it overflows
            return std::nullopt;
    }
    return negative ? -value : value;
}

constexpr const char* DefaultQueries[] = {"UFQ?", "DFQ?", "UAT?", "DAT?", "AMP?", "UMU?",
                                          "DMU?", "CLD?", "AFR?", "LCS?", "LCW?", "LFL?",
                                          "REF?", "USA?", "DSA?", "CID?", "XRF?"};

} // namespace

void ConfigList::LoadDefaultConfigList() {
    int entry = 0;
    for (const char* query : DefaultQueries)
        ConfigQueries[++entry] = query;
    ConfigCount = int16_t(entry);
}

bool ConfigList::ReadListFile(const QString& fileName) {
    QFile file;
    OpenForReading(file, fileName);
    const long long count = CountValue(ReadShortLine(file)).value_or(0);
    // The lists hold 55 entries and the backup needs at least one: any other count would make
    // the restore overrun them or send nothing, so such a file is not used.
    if (count < 1 || count > ConfigCapacity) {
        LoadDefaultConfigList();
        return false;
    }
    ConfigCount = int16_t(count);
    for (int i = 1; i <= count && !file.atEnd(); ++i) {
        const QByteArray line = ReadShortLine(file);
        if (IsBadMnemonic(line)) {
            LoadDefaultConfigList();
            return false;
        }
        ConfigQueries[i] = line + "?";
    }
    return true;
}

bool IsBadLetter(const QByteArray& letter) {
    const int code = CharCode(letter);
    return code < 'A' || code > 'Z';
}

bool IsBadMnemonic(const QByteArray& line) {
    if (line.size() != 3)
        return true;
    for (int i = 1; i <= 3; ++i)
        if (IsBadLetter(ShortString::Copy(line, i, 1)))
            return true;
    return false;
}
