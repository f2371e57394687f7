// The image check over arbitrary files. The check of a file and the check of the same file's
// lines must agree (they take different roads through the records), a verdict against a record
// must name a line of the image, and every verdict but Good must have a message.
#include "files/image_check.h"
#include "fuzz_support.h"

#include <QList>

namespace {

// The lines as the image reader gives them: each ends at LF, a CR right before the LF is not part
// of it, and a line is cut at 255 characters. A last line without LF is a line too.
QList<QByteArray> ShortLines(const QByteArray& content) {
    QList<QByteArray> lines = content.split('\n');
    if (content.isEmpty() || content.endsWith('\n'))
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        line.truncate(255);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file(QStringLiteral("image.h86"));
    const QByteArray content = FuzzBytes(data, size);
    const QList<QByteArray> lines = ShortLines(content);

    const ImageCheckResult fromLines = CheckImageLines(lines);
    const ImageCheckResult fromFile = CheckImageFile(file.Write(content));
    FUZZ_CHECK(fromLines.Result == fromFile.Result);
    FUZZ_CHECK(fromLines.LineNo == fromFile.LineNo);
    FUZZ_CHECK(fromLines.Reason == fromFile.Reason);
    FUZZ_CHECK(fromLines.FirstLine == fromFile.FirstLine);

    // The whole check begins with the first line's.
    const ImageCheckResult first = CheckFirstLine(lines.value(0));
    if (first.Result == ImageCheckResult::Good)
        FUZZ_CHECK(fromLines.Result == ImageCheckResult::Good ||
                   fromLines.Result == ImageCheckResult::BadRecord);
    else
        FUZZ_CHECK(fromLines.Result == first.Result);

    const QString message = fromLines.MessageText();
    switch (fromLines.Result) {
    case ImageCheckResult::Good:
        FUZZ_CHECK(message.isEmpty());
        FUZZ_CHECK(fromLines.LineNo == 0);
        break;
    case ImageCheckResult::BadFirstLine:
        FUZZ_CHECK(lines.value(0).size() < 9);
        FUZZ_CHECK(message.startsWith(QStringLiteral("Bad first line ")));
        break;
    case ImageCheckResult::BadFormat:
        FUZZ_CHECK(message == QStringLiteral("Bad Data File format. Cannot use. Choose again."));
        break;
    case ImageCheckResult::BadRecord:
        // The first line is judged on its own; a record fault lies in a later line.
        FUZZ_CHECK(fromLines.LineNo >= 2 && fromLines.LineNo <= lines.size());
        FUZZ_CHECK(!fromLines.Reason.isEmpty());
        FUZZ_CHECK(message.startsWith(QStringLiteral("Line %1: ").arg(fromLines.LineNo)));
        break;
    default:
        FUZZ_CHECK(!"a known verdict");
    }
    return 0;
}
