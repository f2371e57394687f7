#pragma once
// The configuration query list: mnemonics read from "MEROCONF.TXT", or the 17 built-in queries,
// and the replies saved for them before the upload.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

inline constexpr int ConfigCapacity = 55;

class ConfigList {
public:
    // Entries 1..55; entry 0 is unused so that indices read as they are counted.
    std::array<QByteArray, ConfigCapacity + 1> ConfigQueries{};
    std::array<QByteArray, ConfigCapacity + 1> ConfigReplies{};
    int16_t ConfigCount = 0;

    void LoadDefaultConfigList();
    // Reads the list file; true when it was taken from the file. A count below 1 or above 55,
    // more than 55 good lines, or a bad line make the file unusable: the built-in list is loaded
    // and the result is false. Raises IoError when the file cannot be opened or read.
    bool ReadListFile(const QString& fileName);
};

bool IsBadLetter(const QByteArray& letter);
bool IsBadMnemonic(const QByteArray& line);
