// The capture log's rewriting of a line over arbitrary text: the result is still a short string,
// line ends are made visible (the first four line feeds and six carriage returns), factory mode
// lines are replaced whole. A log entry written for the text stays one short string plus its
// line end.
#include "fuzz_support.h"
#include "link/capture_log.h"
#include "link/short_string.h"

#include <QFile>

namespace {

bool IsFactoryDescription(const QByteArray& line) {
    return line == " Factory mode enabled" || line == " Factory mode disabled" ||
           line == " Factory mode message accepted";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file(QStringLiteral("Capture.txt"));
    const QByteArray input = FuzzBytes(data, size);
    // Lines come to it as short strings.
    const QByteArray line = ShortString::Cut(input);
    const QByteArray annotated = AnnotateCaptureText(line);
    FUZZ_CHECK(annotated.size() <= ShortString::MaxLength);
    if (IsFactoryDescription(annotated)) {
        // Either a factory mode line was replaced, or the line read so already.
        FUZZ_CHECK(line.contains("FAC=") || annotated == line);
    } else {
        FUZZ_CHECK(annotated.count('\n') <= qMax<qsizetype>(0, line.count('\n') - 4));
        FUZZ_CHECK(annotated.count('\r') <= qMax<qsizetype>(0, line.count('\r') - 6));
        if (!line.contains('\n') && !line.contains('\r'))
            FUZZ_CHECK(annotated == line);
    }

    // A whole entry through the log, with the tag the first byte picks.
    static const QByteArray Tags[] = {"[in]", "[ot]", "[bl]", "[co]"};
    const QByteArray tag = Tags[input.isEmpty() ? 0 : static_cast<uint8_t>(input.at(0)) % 4];
    QFile::remove(file.Path());
    CaptureLog log;
    log.TimeText = [] { return QByteArray("12:34:56 "); };
    log.Open(file.Path());
    log.Write(input, tag);
    log.Write(input, tag); // a repeat is left out
    log.Close();
    QFile written(file.Path());
    FUZZ_CHECK(written.open(QIODevice::ReadOnly));
    const QByteArray start = "[start]\r\n";
    const QByteArray content = written.readAll();
    FUZZ_CHECK(content.startsWith(start));
    const QByteArray entry = content.mid(start.size());
    FUZZ_CHECK(entry.isEmpty() || (entry.size() <= ShortString::MaxLength + 2 &&
                                   entry.startsWith("12:34:56 ") && entry.endsWith("\r\n")));
    FUZZ_CHECK(!entry.isEmpty() || (tag == "[in]" && !input.contains('\r')));
    return 0;
}
