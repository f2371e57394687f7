#pragma once
// The remembered comms choice "comms.txt": one line, the port box text, a comma and the baud box
// text. On reading, every line is applied in turn, so the last line decides.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

inline constexpr char CommsChoiceFileName[] = "comms.txt";

// A remembered choice is one short line; content beyond this is not looked at, so that a huge or
// endless file cannot stall the dialog.
inline constexpr qint64 CommsChoiceReadLimit = qint64{1024} * 1024;

struct CommsLine {
    QByteArray Port; // character 1
    QByteArray Baud; // characters 3 to 7, fewer when the line is shorter
};

// The port and baud texts of one line; character 2 is not looked at.
CommsLine ParseCommsLine(const QByteArray& line);

// The last line of a file's content. Lines end in CR LF, LF or CR; an empty content has no line.
std::optional<CommsLine> LastCommsLine(const QByteArray& content);

// Index of the item equal to `text` ignoring letter case, -1 when there is none.
int FindCommsItem(const QStringList& items, const QString& text);

// Why a file's last line (none: the file has no line) is no choice the dialog can show, given
// the items of its port and rate boxes; nothing when both texts are items.
std::optional<QString> CommsChoiceProblem(const std::optional<CommsLine>& line,
                                          const QStringList& ports, const QStringList& rates);

// Reads the file's last line, nothing when it has no line. Raises IoError when the file cannot be
// read (a missing file included: the caller looks for it first).
std::optional<CommsLine> ReadCommsChoice(const QString& fileName);

// Writes the one line Port + "," + Baud; the old file is replaced only once the new one is
// complete. Raises IoError on failure, leaving the old file as it was.
void WriteCommsChoice(const QString& fileName, const QByteArray& port, const QByteArray& baud);
