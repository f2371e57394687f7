// The "comms.txt" reader over arbitrary files. The last line is found as lines are counted (CR LF,
// LF or CR end a line; a file ending in a line end has no empty line after it), the port and baud
// texts are no longer than their fields, the file reader agrees with the text reader, and a
// choice written back is read back unchanged.
#include "fuzz_support.h"
#include "link/comms_choice.h"

#include <QList>

namespace {

// The text's lines, split one terminator at a time.
QList<QByteArray> Lines(const QByteArray& content) {
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content.at(i);
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < content.size() && content.at(i + 1) == '\n')
            ++i;
        lines.append(line);
        line.clear();
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file(QStringLiteral("comms.txt"));
    const QByteArray content = FuzzBytes(data, size);

    const std::optional<CommsLine> last = LastCommsLine(content);
    const QList<QByteArray> lines = Lines(content);
    FUZZ_CHECK(last.has_value() == !lines.isEmpty());
    if (!last)
        return 0;
    const CommsLine expected = ParseCommsLine(lines.last());
    FUZZ_CHECK(last->Port == expected.Port && last->Baud == expected.Baud);
    FUZZ_CHECK(last->Port.size() <= 1 && last->Baud.size() <= 5);
    FUZZ_CHECK(!last->Port.contains('\r') && !last->Port.contains('\n'));
    FUZZ_CHECK(!last->Baud.contains('\r') && !last->Baud.contains('\n'));

    const std::optional<CommsLine> read = ReadCommsChoice(file.Write(content));
    FUZZ_CHECK(read && read->Port == last->Port && read->Baud == last->Baud);

    // What the dialog saves is what it finds next time.
    if (last->Port.size() == 1) {
        WriteCommsChoice(file.Path(), last->Port, last->Baud);
        const std::optional<CommsLine> again = ReadCommsChoice(file.Path());
        FUZZ_CHECK(again && again->Port == last->Port && again->Baud == last->Baud);
    }
    return 0;
}
