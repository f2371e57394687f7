#include "traffic_count.h"

#include <QFile>
#include <QList>

namespace {

// One chunk of the log: `stamp` is its time since the simulator started.
struct Chunk {
    bool Received = false;
    double Stamp = 0;
    QByteArray Bytes;
};

// The text between the quotes, with the log's escapes undone.
QByteArray Unescape(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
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
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += e;
    }
    return out;
}

// "DATE TIME +SECONDS rx|tx pc=... unit=...[ note] "BYTES"".
bool ParseLine(const QByteArray& line, Chunk& chunk) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() < 5 || (words[3] != "rx" && words[3] != "tx"))
        return false;
    const qsizetype open = line.indexOf('"');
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
    return t;
}
