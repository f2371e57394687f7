#include "app/fitted_text.h"

#include <QFontMetrics>
#include <QRect>
#include <QStringList>

namespace {
constexpr int ShortestCut = 12; // characters left of a word that is cut, the ellipsis included

// The lines a label of that height shows: one that is nearly whole counts, as it is read.
int LinesShown(const QFontMetrics& metrics, const QSize& room) {
    return qMax(1, qRound(double(room.height()) / metrics.lineSpacing()));
}

bool Fits(const QString& text, const QFontMetrics& metrics, const QSize& room) {
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 0), Qt::TextWordWrap, text);
    // The bounding box of n lines is a pixel or so taller than n line spacings: count lines.
    const int linesNeeded = qRound(double(needed.height()) / metrics.lineSpacing());
    return needed.width() <= room.width() && linesNeeded <= LinesShown(metrics, room);
}
} // namespace

QString FittedText(const QString& text, const QFont& font, const QSize& room) {
    const QFontMetrics metrics(font);
    QStringList words = text.split(QLatin1Char(' '));
    QString fitted = text;
    while (!Fits(fitted, metrics, room)) {
        qsizetype longest = -1;
        for (qsizetype i = 0; i < words.size(); ++i)
            if (longest < 0 || words[i].size() > words[longest].size())
                longest = i;
        QString& word = words[longest];
        if (word.size() <= ShortestCut)
            break; // nothing left to cut: the text is long for other reasons
        const qsizetype keep = qMax<qsizetype>(ShortestCut, word.size() * 3 / 4) - 1;
        word = word.left(keep - keep / 2) + QChar(0x2026) + word.right(keep / 2);
        fitted = words.join(QLatin1Char(' '));
    }
    return fitted;
}
