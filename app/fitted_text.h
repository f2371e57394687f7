#pragma once
// A text for a word-wrapped label of fixed size that must be read to its end (the lost line's
// "... to come back..."): a long name without blanks, such as a device under /dev/serial/by-id,
// cannot wrap and would push the end out of sight, so the longest such words are cut in their
// middle until the text fits.
#include <QFont>
#include <QSize>
#include <QString>

QString FittedText(const QString& text, const QFont& font, const QSize& room);
