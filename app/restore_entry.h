#pragma once
// What the restore sends for a saved entry, shared by the restore itself and the backup file
// written before the download, so that the file holds exactly what the restore would send.
#include <QByteArray>

namespace RestoreEntry {

// The longest set command the backup keeps of a configuration reply (a factory entry is shorter):
// with its address envelope it stays within what one command to the unit can hold.
inline constexpr int LongestCommand = 150;

// An entry goes back to the unit only as a set command with a value that is not "*".
inline bool IsRestorable(const QByteArray& entry) {
    return entry.size() >= 4 && entry.at(3) == '=' && (entry.size() == 4 || entry.at(4) != '*');
}

// A configuration entry as the restore sends it: a site identity shorter than the unit's 24
// characters goes back as hyphens, which the unit accepts.
inline QByteArray ConfigCommand(const QByteArray& entry) {
    if (entry.startsWith("CID") && entry.size() < 28)
        return "CID=" + QByteArray(24, '-');
    return entry;
}

// The selector letter of factory entry `index` (1 to 7): "M", "S" and "T" for the three EID
// entries, none for the others.
inline QByteArray FactorySelector(int index) {
    static const char* const selectors[4] = {"", "M", "S", "T"};
    return index >= 1 && index <= 3 ? selectors[index] : "";
}

// The name of factory entry `index` in the report, in its query or its set form: the mnemonic,
// and for the EID entries their selector ("EID M").
inline QByteArray FactoryEntryName(int index, const QByteArray& entry) {
    const QByteArray selector = FactorySelector(index);
    return selector.isEmpty() ? entry.left(3) : entry.left(3) + " " + selector;
}

// The mnemonics of the factory parameters, which the unit takes only in factory mode.
inline bool IsFactoryMnemonic(const QByteArray& mnemonic) {
    for (const char* factory : {"EID", "UIF", "DIF", "UBA", "DBA"})
        if (mnemonic == factory)
            return true;
    return false;
}

// The name of a set command in the report: its mnemonic, and for an EID entry its selector
// ("EID M"), as the entries are named when they are lost during an upload.
inline QByteArray CommandName(const QByteArray& command) {
    if (command.startsWith("EID=") && command.size() > 4)
        return "EID " + command.mid(4, 1);
    return command.left(3);
}

} // namespace RestoreEntry
