/*
 * Sorts the window's texts into one of three outputs: plain lines, a bar redrawn in place, or JSON
 * events. Shown picks out the block lines of a download and hands them to Progress or Bar, which
 * both take their rate from Measure. The bar leaves the cursor on its own row, so Line and Problem
 * call Finish before they write. The quiet flag silences everything here but the error output of
 * Problem and the line end from Finish.
 */
#include "app/cli/console.h"

#include "app/cli/json_events.h"

#include <QRegularExpression>
#include <QtGlobal>
#include <algorithm>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
constexpr int BarCells = 30;

// Rounds to the nearest second and never rolls over into hours: 89.6 gives "1:30" and 3725 gives
// "62:05".
QString Clock(double seconds) {
    const qint64 whole = qint64(seconds + 0.5);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}
} // namespace

Console::Console(FILE* out, bool terminal) : FOut(out), FTerminal(terminal) {}

bool Console::IsTerminal(FILE* out) {
#ifdef Q_OS_WIN
    return _isatty(_fileno(out)) != 0;
#else
    return isatty(fileno(out)) != 0;
#endif
}

void Console::Shown(const QString& text, const QString& line) {
    if (FQuiet)
        return;
    // The text must match exactly: "Sending block 12 of 480..." yields 12 and 480, while any other
    // wording is treated as an ordinary text and shows no progress.
    static const QRegularExpression blockLine(
        QStringLiteral("^Sending block (\\d+) of (\\d+)\\.\\.\\.$"));
    const QRegularExpressionMatch block = blockLine.match(text);
    if (!block.hasMatch()) {
        // Any other text ends the measurement, so the next download is timed from its own first
        // block.
        FFirstBlock = -1;
        if (FJson)
            Event(QStringLiteral("text"), {{"text", text}, {"line", line}});
        else
            Line(text);
        return;
    }
    if (FJson) {
        Progress(text, line, block.captured(1).toInt(), block.captured(2).toInt());
        return;
    }
    if (!FTerminal) {
        Line(text);
        return;
    }
    Bar(block.captured(1).toInt(), block.captured(2).toInt());
}

void Console::Line(const QString& text) {
    if (FQuiet)
        return;
    if (FJson) {
        Event(QStringLiteral("message"), {{"text", text}});
        return;
    }
    Finish();
    std::fputs(text.toLocal8Bit().constData(), FOut);
    std::fputc('\n', FOut);
    // Flushed at once, because output to a pipe or a file is otherwise held back until a buffer
    // fills.
    std::fflush(FOut);
}

// Finish comes first although the text goes to stderr: both streams often share one terminal, and
// the complaint would land on the bar's row. While quiet, Event drops the JSON copy and stderr
// still gets the text.
void Console::Problem(const QString& text) {
    Finish();
    std::fprintf(stderr, "transceiver-upload-cli: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (FJson)
        Event(QStringLiteral("problem"), {{"text", text}});
}

void Console::Stage(const QString& stretch, const QString& words, int step) {
    if (FJson && !FQuiet)
        Event(QStringLiteral("stage"), {{"stretch", stretch}, {"stage", words}, {"step", step}});
}

void Console::LineLost(const QString& port, const QString& reason) {
    if (FJson && !FQuiet)
        Event(QStringLiteral("line_lost"), {{"port", port}, {"reason", reason}});
}

void Console::LineBack(const QString& port, double secondsAway) {
    if (FQuiet)
        return;
    if (FJson)
        Event(QStringLiteral("line_back"), {{"port", port}, {"seconds_away", secondsAway}});
    else
        Line(QStringLiteral("The line to the unit is back: %1.").arg(port));
}

void Console::ErrorBox(const QString& text) {
    if (FQuiet)
        return;
    if (FJson)
        Event(QStringLiteral("error_box"), {{"text", text}});
    else
        Line(QStringLiteral("Error: ") + text);
}

void Console::Event(const QString& event, const QJsonObject& fields) {
    if (FQuiet)
        return;
    const QByteArray line = EventLine(event, fields);
    std::fwrite(line.constData(), 1, size_t(line.size()), FOut);
    std::fflush(FOut);
}

// The first call only starts the clock and returns both values negative. If that was block 10 and
// block 40 of 100 comes 60 seconds later, the rate is 30 / 60 = 0.5 and the time left 60 / 0.5 =
// 120 seconds.
Console::Pace Console::Measure(int block, int blocks) {
    // The window counts from block 0, so the block now going out is also the number sent
    // before it. The count is the image's estimate and may be passed near the end.
    if (FFirstBlock < 0) {
        FFirstBlock = block;
        FSinceFirst.start();
    }
    const double seconds = FSinceFirst.elapsed() / 1000.0;
    const int measured = block - FFirstBlock;
    Pace pace;
    if (measured > 0 && seconds > 0) {
        pace.PerSecond = measured / seconds;
        // Held at zero once the count is passed, since the callers read a negative value as not
        // yet measured.
        pace.SecondsLeft = std::max(0, blocks - block) / pace.PerSecond;
    }
    return pace;
}

void Console::Progress(const QString& text, const QString& line, int block, int blocks) {
    const Pace pace = Measure(block, blocks);
    QJsonObject fields{{"text", text}, {"line", line}, {"block", block}, {"blocks", blocks}};
    // Null until a rate has been measured.
    fields.insert(QStringLiteral("blocks_per_second"),
                  pace.PerSecond < 0 ? QJsonValue() : QJsonValue(pace.PerSecond));
    fields.insert(QStringLiteral("seconds_left"),
                  pace.SecondsLeft < 0 ? QJsonValue() : QJsonValue(pace.SecondsLeft));
    Event(QStringLiteral("progress"), fields);
}

void Console::Finish() {
    if (!FBarShown || FJson)
        return;
    std::fputc('\n', FOut);
    std::fflush(FOut);
    FBarShown = false;
    // The next bar starts on a fresh row and has nothing to cover.
    FBarWidth = 0;
}

void Console::Bar(int block, int blocks) {
    const Pace pace = Measure(block, blocks);
    // Capped at 1 so that the count of empty cells below cannot go negative. Block 45 of 120 gives
    // 0.375, which is 11 of the 30 cells and 37%.
    const double done = blocks > 0 ? std::min(1.0, double(block) / blocks) : 0.0;
    const int cells = int(done * BarCells);
    QString rate = QStringLiteral("-- blocks/s");
    QString left = QStringLiteral("-:-- left");
    if (pace.PerSecond >= 0) {
        rate = QStringLiteral("%1 blocks/s").arg(pace.PerSecond, 0, 'f', 1);
        left = Clock(pace.SecondsLeft) + QStringLiteral(" left");
    }
    const QString text = QStringLiteral("[%1%2] block %3 of %4  %5%  %6  %7")
                             .arg(QString(cells, QChar('#')), QString(BarCells - cells, QChar('-')))
                             .arg(block)
                             .arg(blocks)
                             .arg(int(done * 100))
                             .arg(rate, left);
    DrawInPlace(text);
}

void Console::Status(const QString& text) {
    if (FTerminal && !FQuiet && !FJson)
        DrawInPlace(text);
}

// A carriage return erases nothing, so a shorter text is padded with blanks: 52 characters after
// 60 get 8 more. The text must fit one terminal row, as the return goes back only to the start of
// the current one.
void Console::DrawInPlace(QString text) {
    const int width = int(text.size());
    if (width < FBarWidth)
        text += QString(FBarWidth - width, QChar(' '));
    FBarWidth = width;
    std::fputc('\r', FOut);
    std::fputs(text.toLocal8Bit().constData(), FOut);
    std::fflush(FOut);
    FBarShown = true;
}
