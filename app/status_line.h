#pragma once
// A wrapped status label whose text can outgrow the lines it is laid out for (a report that
// names the serial adapters found).
#include <QRect>

class QLabel;

// Keeps `label` at its laid-out geometry while its text fits there; else gives it `room`, the
// free space around it, for as long as its text needs it. Call after each change of its text.
void FitStatusLine(QLabel* label, const QRect& room);

// The room of the link status line Label14 on the address panel: from below the two choice
// boxes to the panel's bottom edge, the panel's whole width.
inline constexpr QRect LinkStatusRoom{10, 280, 533, 75};
