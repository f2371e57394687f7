#include "link/capture_log.h"

#include "link/short_string.h"
#include "link/whole_write.h"

#include <QDir>
#include <QLocale>
#include <QTime>

namespace {
// Replaces the first `byte` by `visible`, keeping the line to 255 characters.
void ShowFirst(QByteArray& line, char byte, const char* visible) {
    const qsizetype at = line.indexOf(byte);
    if (at < 0)
        return;
    line.replace(at, 1, visible);
    line = ShortString::Cut(line);
}

QByteArray SystemLongTimeText() {
    const QLocale locale = QLocale::system();
    return locale
        .toString(QTime::currentTime(),
                  TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)))
        .toUtf8();
}

QString Failure(const char* what, const QFile& file, const QString& reason) {
    return QStringLiteral("Cannot %1 the capture file %2: %3")
        .arg(QLatin1String(what), QDir::toNativeSeparators(file.fileName()), reason);
}
} // namespace

QByteArray AnnotateCaptureText(const QByteArray& Line) {
    QByteArray line = Line;
    for (int i = 0; i < 4; ++i)
        ShowFirst(line, '\n', "[lf]");
    for (int i = 0; i < 6; ++i)
        ShowFirst(line, '\r', "[cr]");
    if (line.contains("FAC=E "))
        return " Factory mode enabled";
    if (line.contains("FAC=D "))
        return " Factory mode disabled";
    if (line.contains("FAC="))
        return " Factory mode message accepted";
    return line;
}

QString TimeFormatWithoutZone(const QString& format) {
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char('t')) {
            while (!result.isEmpty() && result.back().isSpace())
                result.chop(1);
            continue;
        }
        result += c;
    }
    return result.trimmed();
}

CaptureLog::CaptureLog() : TimeText(SystemLongTimeText) {}

bool CaptureLog::IsOpen() const {
    return FFile.isOpen();
}

void CaptureLog::Open(const QString& fileName) {
    if (FFile.isOpen())
        FFile.close();
    FFile.setFileName(fileName);
    // Appends to an existing log, creates a missing one. Unbuffered: every line goes to the
    // system as it is written, so that a crash loses none, and a short write (a full disk)
    // shows in the count, which a buffered flush does not report.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw IoError(Failure("open", FFile, FFile.errorString()));
    if (const QString problem = WriteWhole(FFile, "[start]\r\n"); !problem.isEmpty()) {
        const QString message = Failure("write", FFile, problem);
        FFile.close();
        throw IoError(message);
    }
}

void CaptureLog::Close() {
    // Nothing is buffered, so closing cannot lose a line.
    FFile.close();
}

void CaptureLog::Write(const QByteArray& Text, const QByteArray& Tag) {
    if (!FFile.isOpen())
        return;
    if (Tag == "[in]" && !Text.contains('\r'))
        return;
    const QByteArray line = AnnotateCaptureText(ShortString::Cut(Tag + Text));
    if (line == FLastCaptureLine)
        return;
    const QByteArray entry = ShortString::Cut(TimeText() + RunMark + line) + "\r\n";
    if (const QString problem = WriteWhole(FFile, entry); !problem.isEmpty()) {
        const QString message = Failure("write", FFile, problem);
        FFile.close();
        throw IoError(message);
    }
    FLastCaptureLine = line;
}
