/*
 * Reads the log one line at a time and turns each rx or tx line into a chunk of raw bytes with its
 * time and line rates. Two independent passes use that parser: one counts the bytes of the
 * download in both directions, the other adds up line time and unit time for the whole upload.
 * Both gather received bytes into one running text until their starting command appears, because a
 * command may span chunks, and count nothing before it. A log that cannot be opened gives a result
 * with Found false.
 */
#include "traffic_count.h"

#include <QFile>
#include <QList>

namespace {

// One chunk of the log: `stamp` is its time since the simulator started.
struct Chunk {
    bool Received = false;
    double Stamp = 0;
    QByteArray Bytes;
    int PcRate = 0;
    int UnitRate = 0;
    QByteArray Note; // the text of a "--" line, which carries no bytes
};

// The text between the quotes, with the log's escapes undone.
QByteArray Unescape(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash that ends the text has nothing to escape and is kept as it stands.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text[++i];
        if (e == 'r')
            out += '\r';
        else if (e == 'n')
            out += '\n';
        else if (e == 'x' && i + 2 < text.size()) {
            // With i on the "x", the two hex digits follow it: \x41 gives 0x41, the letter A.
            // Fewer than two characters after the "x" leave a plain "x".
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += e;
    }
    return out;
}

int RateOf(const QByteArray& word, const char* key) {
    return word.startsWith(key) ? word.mid(qsizetype(qstrlen(key))).toInt() : 0;
}

// "DATE TIME +SECONDS rx|tx pc=... unit=...[ note] "BYTES"".
bool ParseLine(const QByteArray& line, Chunk& chunk) {
    // Quoted bytes may hold spaces and get split too, so only the leading words are used from
    // here; the bytes are cut from the whole line below.
    const QList<QByteArray> words = line.split(' ');
    // False means "no bytes", not "nothing read": Stamp and Note are filled in, and
    // CountUploadBound takes the unit's timing from the note.
    if (words.size() >= 4 && words[3] == "--") {
        chunk.Stamp = words[2].mid(1).toDouble();
        chunk.Note = line.mid(line.indexOf(" -- ") + 4);
        return false;
    }
    if (words.size() < 5 || (words[3] != "rx" && words[3] != "tx"))
        return false;
    chunk.PcRate = RateOf(words[4], "pc=");
    chunk.UnitRate = words.size() > 5 ? RateOf(words[5], "unit=") : 0;
    const qsizetype open = line.indexOf('"');
    // The closing quote is the last character only because the callers trim the line ending first.
    if (open < 0 || !line.endsWith('"'))
        return false;
    chunk.Received = words[3] == "rx";
    chunk.Stamp = words[2].mid(1).toDouble();
    chunk.Bytes = Unescape(line.mid(open + 1, line.size() - open - 2));
    return true;
}

} // namespace

DownloadTraffic CountDownloadTraffic(const QString& logPath) {
    DownloadTraffic t;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return t;
    // The received text runs on across chunks: a command may be cut anywhere.
    QByteArray received;
    bool counting = false;
    double startStamp = 0;
    while (!file.atEnd()) {
        Chunk chunk;
        if (!ParseLine(file.readLine().trimmed(), chunk))
            continue;
        if (!chunk.Received) {
            if (counting)
                t.FromUnit += chunk.Bytes.size();
            continue;
        }
        const qsizetype before = received.size();
        received += chunk.Bytes;
        if (!counting) {
            const qsizetype ccc = received.lastIndexOf("CCC=ENTER FLASH DOWNLOAD PROCEDURE");
            if (ccc < 0)
                continue;
            const qsizetype begin = received.lastIndexOf('<', ccc);
            counting = true;
            startStamp = chunk.Stamp;
            // From the command's "<" on, though an earlier chunk may have brought its start.
            t.ToUnit += received.size() - (begin >= 0 ? begin : ccc);
            continue;
        }
        // Stepping back 11, the length of "UPLOAD DONE", finds one cut between chunks. If the
        // earlier chunk ended in "UPLOAD", done is before - 6, and the sum below takes those 6
        // counted bytes off again.
        const qsizetype done = received.indexOf("UPLOAD DONE", std::max<qsizetype>(0, before - 11));
        if (done >= 0) {
            // Less what an earlier chunk brought of "UPLOAD DONE" itself.
            t.ToUnit += done - before;
            t.UnitSpanSeconds = chunk.Stamp - startStamp;
            t.Found = true;
            return t;
        }
        t.ToUnit += chunk.Bytes.size();
    }
    // The log ended before "UPLOAD DONE": Found stays false, though the byte counts may already
    // hold part of a download.
    return t;
}

namespace {
// "unit timing: block write 2 ms, reset 2 s, reply delay 0 ms".
struct UnitTiming {
    bool Found = false;
    double BlockWriteS = 0, ResetS = 0, ReplyDelayS = 0;
};

UnitTiming ParseTiming(const QByteArray& note) {
    UnitTiming t;
    if (!note.startsWith("unit timing: "))
        return t;
    const QList<QByteArray> words = note.split(' ');
    // Each value follows its keyword and its unit comes next, perhaps with a comma attached:
    // "write 2 ms," gives 2 * 1e-3 = 0.002 s, "reset 2 s," gives 2 s.
    for (qsizetype i = 0; i + 2 < words.size(); ++i) {
        const double value = words[i + 1].toDouble();
        const double scale = words[i + 2].startsWith("ms") ? 1e-3 : 1;
        if (words[i] == "write")
            t.BlockWriteS = value * scale;
        else if (words[i] == "reset")
            t.ResetS = value * scale;
        else if (words[i] == "delay")
            t.ReplyDelayS = value * scale;
    }
    t.Found = true;
    return t;
}
} // namespace

UploadBound CountUploadBound(const QString& logPath, const QByteArray& firstCommand,
                             int blocksReceived) {
    UploadBound b;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return b;
    UnitTiming timing;
    QByteArray received;
    bool counting = false;
    int replies = 0, resets = 0;
    // Below zero, so that no chunk counts as silenced before the first reset.
    double silentUntil = -1;
    const auto add = [&b](qsizetype bytes, int rate) {
        if (bytes <= 0 || rate <= 0)
            return;
        b.Bytes += bytes;
        // Ten bits per byte: 1152 bytes at 115200 take 0.1 s.
        b.LineSeconds += double(bytes) * 10 / rate;
    };
    while (!file.atEnd()) {
        Chunk chunk;
        if (!ParseLine(file.readLine().trimmed(), chunk)) {
            if (!timing.Found)
                timing = ParseTiming(chunk.Note);
            continue;
        }
        if (!chunk.Received) {
            if (!counting)
                continue;
            add(chunk.Bytes.size(), chunk.UnitRate);
            ++replies;
            if (chunk.Bytes.contains("RESETTING")) {
                ++resets;
                // The silence runs from the reply's own stamp: a reply at 12.5 s with a 2 s reset
                // drops received chunks until 14.5 s. The timing note must therefore come earlier
                // in the log than the reset.
                silentUntil = chunk.Stamp + timing.ResetS;
            }
            continue;
        }
        if (!counting) {
            received += chunk.Bytes;
            const qsizetype first = received.indexOf(firstCommand);
            if (first < 0)
                continue;
            const qsizetype begin = received.lastIndexOf('<', first);
            counting = true;
            add(received.size() - (begin >= 0 ? begin : first), chunk.UnitRate);
            continue;
        }
        if (chunk.PcRate == chunk.UnitRate && chunk.Stamp >= silentUntil)
            add(chunk.Bytes.size(), chunk.UnitRate);
    }
    // Without the timing note the unit's part would be zero and the bound too low, so both are
    // required.
    b.Found = counting && timing.Found;
    b.UnitSeconds =
        blocksReceived * timing.BlockWriteS + resets * timing.ResetS + replies * timing.ReplyDelayS;
    return b;
}
