/*
 * Ties each way a run can end to a fixed number and to the sentence the help text prints for it.
 * Scripts depend on the numbers, so an existing one must keep its meaning.
 */
#pragma once
// How a scripted upload ended, as the exit status a script reads.
#include <array>

// CheckImageOnly also hands the number to the upload history, as a plain int.
enum class ExitStatus {
    Complete = 0,
    Fault = 1,
    BadArguments = 2,
    LinkCheckFailed = 3,
    FileCheckFailed = 4,
    UploadFailed = 5,
    NotRestored = 6,
    GivenUp = 7,
    BackupNotSaved = 8,
    OtherUnit = 9,
    Interrupted = 10,
};

// A new status needs a row in the table below and a larger array size: too many rows do not
// compile, while a missing one would be filled in as Complete with a null Text.
struct ExitStatusMeaning {
    ExitStatus Status;
    const char* Text;
};

// For the help text, in the order of the numbers.
inline constexpr std::array<ExitStatusMeaning, 11> ExitStatusMeanings{{
    {ExitStatus::Complete, "complete: \"Program complete, click on <Close> button\""},
    {ExitStatus::Fault, "a fault: the window did not do what was expected of it"},
    {ExitStatus::BadArguments, "bad arguments"},
    {ExitStatus::LinkCheckFailed, "link check failed: the port did not open or no unit answered"},
    {ExitStatus::FileCheckFailed,
     "file check failed: the image cannot be used, or the capture log could not be written"},
    {ExitStatus::UploadFailed, "upload failed: a time-out report, or the image was unreadable"},
    {ExitStatus::NotRestored, "complete, but not restored: check the settings the report names"},
    {ExitStatus::GivenUp, "given up: a wait without end showed nothing new for too long"},
    {ExitStatus::BackupNotSaved,
     "the settings backup could not be saved: nothing of the image was sent"},
    {ExitStatus::OtherUnit, "--restore: the file is another unit's (its identity differs); "
                            "nothing was written"},
    {ExitStatus::Interrupted,
     "interrupted by SIGINT or SIGTERM: what the run leaves behind was printed"},
}};
