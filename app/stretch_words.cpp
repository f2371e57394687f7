/*
 * Turns the engine's stretch and ending values into text through two constant tables, using the
 * enumerator's number as the row index. One row serves both stretch lookups, so a stretch's fixed
 * name and its readable wording are kept side by side. The lookups hold no state; what they depend
 * on is that the rows follow the enumerations, of which the asserts check the length at compile
 * time.
 */
#include "app/stretch_words.h"

#include <array>

namespace {
struct StretchText {
    const char* Name;
    const char* Words;
};

// In the order of the enumeration.
constexpr std::array<StretchText, 22> StretchTexts{{
    {"Idle", ""},
    {"AddressPanel", "the link check"},
    {"LinkCheck", "the link check at the address above"},
    {"Search", "the search for the unit"},
    {"RateChange", "moving the unit to the upload rate"},
    {"LinkReport", "the link check"},
    {"FileCheck", "the file check"},
    {"ConfigBackup", "reading the configuration"},
    {"FactoryEntry", "entering factory mode"},
    {"DownloadStart", "switching the unit to its flash download"},
    {"Download", "sending the blocks"},
    {"UploadDone", "announcing the end of the image"},
    {"ResetAnnounce", "waiting for the unit to announce its reset"},
    {"ResetWait", "waiting while the unit resets"},
    {"Recovery", "finding the unit after its reset"},
    {"FinalRate", "returning the unit to its rate"},
    {"FactoryRestore", "restoring the factory parameters"},
    {"ConfigRestore", "restoring the configuration"},
    {"LeavingFactory", "leaving factory mode"},
    {"TimeoutReport", ""},
    {"BackupRestore", "restoring the settings of the backup file"},
    {"BackupNotSaved", "leaving factory mode after the settings could not be saved"},
}};

// Row n names the ending whose value is n. Order matters as much as length: two rows swapped still
// compile and pass the check below, yet both endings then get the wrong name.
constexpr std::array<const char*, 11> EndingNames{{
    "",
    "AddressPanelShown",
    "UnitFound",
    "ImageGood",
    "Complete",
    "CompleteNotRestored",
    "TimedOut",
    "LinkCheckFailed",
    "ImageRefused",
    "FileError",
    "BackupNotSaved",
}};
// A stretch or an ending added to the enumerations needs its name here: the history keeps it.
static_assert(StretchTexts.size() == size_t(EngineStretch::BackupNotSaved) + 1);
static_assert(EndingNames.size() == size_t(EngineEnding::BackupNotSaved) + 1);
} // namespace

QString StretchName(EngineStretch stretch) {
    const size_t at = size_t(stretch);
    return at < StretchTexts.size() ? QString::fromLatin1(StretchTexts[at].Name) : QString();
}

QString StretchWords(EngineStretch stretch) {
    // A value past the last row, 22 for instance, gives a null QString instead of a read beyond
    // the table. Idle's empty words give an empty string, and isEmpty() is true for both.
    const size_t at = size_t(stretch);
    return at < StretchTexts.size() ? QString::fromLatin1(StretchTexts[at].Words) : QString();
}

QString EndingName(EngineEnding ending) {
    const size_t at = size_t(ending);
    return at < EndingNames.size() ? QString::fromLatin1(EndingNames[at]) : QString();
}
