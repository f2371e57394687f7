#pragma once
// Where the window's texts go in a terminal: one line each, except the block line of the
// download, which a terminal shows as a progress bar redrawn in place. Output that is not a
// terminal (a pipe, a log file) gets plain lines only.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <cstdio>

class Console {
public:
    Console(FILE* out, bool terminal);

    // True when `out` is a terminal.
    static bool IsTerminal(FILE* out);

    // JSON Lines instead of texts.
    void SetJson(bool json) { FJson = json; }
    bool Json() const { return FJson; }

    // A text the window shows, in the line (the label) `line`.
    void Shown(const QString& text, const QString& line = QString());
    // A line of the program's own.
    void Line(const QString& text);
    // A complaint of the program's own, on the error output.
    void Problem(const QString& text);
    // A passing state that a terminal shows in place, as the progress bar, until the next
    // line; output that is not a terminal leaves it out.
    void Status(const QString& text);
    // Ends a progress bar that is being drawn.
    void Finish();
    // While quiet, nothing but the program's complaints is written: the tries of a unit that
    // is not there yet are not a technician's business.
    void SetQuiet(bool quiet) { FQuiet = quiet; }

    // Events that only the JSON stream tells; a terminal sees them in the window's texts.
    void Stage(const QString& stretch, const QString& words, int step);
    void LineLost(const QString& port, const QString& reason);
    // Said in both: the text of the line's return.
    void LineBack(const QString& port, double secondsAway);
    // An error box the window raised.
    void ErrorBox(const QString& text);
    // Any other event of the stream.
    void Event(const QString& event, const QJsonObject& fields);

private:
    void Bar(int block, int blocks);
    void Progress(const QString& text, const QString& line, int block, int blocks);
    // Blocks a second since the first block seen, and the seconds left at that rate; both
    // negative until a block has gone since.
    struct Pace {
        double PerSecond = -1;
        double SecondsLeft = -1;
    };
    Pace Measure(int block, int blocks);
    void DrawInPlace(QString text);

    FILE* FOut;
    bool FTerminal;
    bool FQuiet = false;
    bool FJson = false;
    bool FBarShown = false;
    int FBarWidth = 0;    // characters drawn by the last bar, to be covered by the next
    int FFirstBlock = -1; // the block the rate is measured from, -1 before the download
    QElapsedTimer FSinceFirst;
};
