#include "app/backup_lines.h"

#include "app/restore_entry.h"
#include "files/config_list.h"
#include "files/text_line.h"
#include "link/error_report.h"
#include "link/printable_text.h"

#include <QFile>

namespace {

bool IsSetCommand(const QByteArray& line) {
    return line.size() >= 4 && !IsBadMnemonic(line.left(3)) && line.at(3) == '=';
}

// Reads the lines and says what is wrong with the first bad one; empty when all are good.
class LineCheck {
public:
    explicit LineCheck(const QString& path) : FPath(path) {}

    // Takes the next line; false when it is bad, with Problem() saying why.
    bool Take(const QByteArray& line) {
        ++FLineNo;
        if (line.size() > RestoreEntry::LongestCommand)
            return Refuse(QStringLiteral("longer than any set command can be (more than %1 "
                                         "characters)")
                              .arg(RestoreEntry::LongestCommand));
        if (line == "FAC=E ") {
            if (FOpenedAt == 0)
                FOpenedAt = FLineNo;
            return true;
        }
        if (line == "FAC=D ") {
            FOpenedAt = 0;
            return true;
        }
        if (!IsSetCommand(line))
            return Refuse(QStringLiteral("neither a set command (such as \"UFQ=451.2500\") nor "
                                         "\"FAC=E \" or \"FAC=D \": \"%1\"")
                              .arg(PrintableText(line)));
        // Refused by a unit out of factory mode, and sent again for ever.
        if (RestoreEntry::IsFactoryMnemonic(line.left(3)) && FOpenedAt == 0)
            return Refuse(QStringLiteral("%1 is a factory parameter, which the unit takes only "
                                         "between \"FAC=E \" and \"FAC=D \"")
                              .arg(QString::fromLatin1(line.left(3))));
        return true;
    }

    // After the last line: false when the file would leave the unit in factory mode.
    bool End() {
        if (FOpenedAt == 0)
            return true;
        FLineNo = FOpenedAt;
        return Refuse(QStringLiteral("\"FAC=E \" is not closed by a \"FAC=D \" after it: the "
                                     "unit would be left in factory mode"));
    }

    const QString& Problem() const { return FProblem; }

private:
    QString FPath;
    int FLineNo = 0;
    int FOpenedAt = 0; // the line of the "FAC=E " not yet closed
    QString FProblem;

    bool Refuse(const QString& reason) {
        FProblem = QStringLiteral("%1, line %2: %3").arg(FPath).arg(FLineNo).arg(reason);
        return false;
    }
};

// A byte-order mark at the start: a UTF-8 one (an editor's) is passed over; UTF-16 text is
// refused, since every other byte of its lines would be a zero. Empty when the file can be read.
QString TakeByteOrderMark(QFile& file, const QString& path) {
    const QByteArray start = file.peek(3);
    if (start == "\xEF\xBB\xBF") {
        file.read(3);
        return {};
    }
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF"))
        return QStringLiteral("%1 is saved as UTF-16 text; a backup file is plain text, one set "
                              "command a line")
            .arg(path);
    return {};
}

// Reads the lines of the file into `lines`; what is wrong with it, or empty.
QString ReadLines(const QString& path, QList<QByteArray>& lines) {
    LineCheck check(path);
    try {
        QFile file;
        OpenForReading(file, path);
        if (QString problem = TakeByteOrderMark(file, path); !problem.isEmpty())
            return problem;
        while (!file.atEnd()) {
            const QByteArray line = ReadShortLine(file);
            if (!check.Take(line))
                return check.Problem();
            lines << line;
        }
    } catch (const IoError& error) {
        return error.Message();
    }
    if (lines.isEmpty())
        return QStringLiteral("%1 holds no settings").arg(path);
    if (!check.End())
        return check.Problem();
    return {};
}

} // namespace

BackupFileLines ReadBackupFile(const QString& path) {
    BackupFileLines read;
    read.Problem = ReadLines(path, read.Lines);
    // Nothing of a refused file is sent.
    if (!read.Problem.isEmpty())
        read.Lines.clear();
    return read;
}
