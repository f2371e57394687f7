#pragma once
// Where the window's texts go in a terminal: one line each, except the block line of the
// download, which a terminal shows as a progress bar redrawn in place. Output that is not a
// terminal (a pipe, a log file) gets plain lines only.
#include <QElapsedTimer>
#include <QString>
#include <cstdio>

class Console {
public:
    Console(FILE* out, bool terminal);

    // True when `out` is a terminal.
    static bool IsTerminal(FILE* out);

    // A text the window shows.
    void Shown(const QString& text);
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

private:
    void Bar(int block, int blocks);
    void DrawInPlace(QString text);

    FILE* FOut;
    bool FTerminal;
    bool FQuiet = false;
    bool FBarShown = false;
    int FBarWidth = 0;    // characters drawn by the last bar, to be covered by the next
    int FFirstBlock = -1; // the block the rate is measured from, -1 before the download
    QElapsedTimer FSinceFirst;
};
