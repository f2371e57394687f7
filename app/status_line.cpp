/*
 * Measures a label's wrapped text to choose between two rectangles, keeping the first on the label
 * itself.
 */
#include "app/status_line.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVariant>

namespace {
const char* const LaidOut = "laidOutGeometry";
}

void FitStatusLine(QLabel* label, const QRect& room) {
    // Stored at the first call only: at a later one the label may already stand at `room`.
    if (!label->property(LaidOut).isValid())
        label->setProperty(LaidOut, label->geometry());
    const QRect laidOut = label->property(LaidOut).toRect();
    const QRect needed =
        QFontMetrics(label->font())
            .boundingRect(QRect(0, 0, laidOut.width(), 10000),
                          int(label->alignment()) | Qt::TextWordWrap, label->text());
    label->setGeometry(needed.height() <= laidOut.height() ? laidOut : room);
}
