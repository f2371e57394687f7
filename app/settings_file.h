#pragma once
// The program's own settings beyond the comms choice: "settings.txt" in ProgramDir, lines of
// KEY = VALUE (blanks around both are dropped; a line beginning with '#' is a remark). The last
// line of a key decides; keys the program does not know are left alone.
#include <QString>

inline constexpr char SettingsFileName[] = "settings.txt";
// The shared history of a line of stations: a postgresql:// URL.
inline constexpr char HistoryServerKey[] = "history-db";

struct SettingEntry {
    QString Value;   // empty when the file or the key is not there
    QString Problem; // why the file could not be read; empty when it could (or is absent)
};

// The value of `key` in the settings file of `folder` (with or without its trailing separator).
SettingEntry ReadSetting(const QString& folder, const QString& key);
