/*
 * Sits as an event filter on the application object, so it sees events before their receivers do.
 * Each paint of a widget adds to the totals and to the count under its name, which Busiest ranks;
 * the events themselves go on as usual.
 */
#include "paint_count.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QStringList>
#include <QWidget>
#include <algorithm>

PaintCount::PaintCount() {
    // The application object must exist before this is constructed.
    QCoreApplication::instance()->installEventFilter(this);
}

PaintCount::~PaintCount() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool PaintCount::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        ++FTotals.Paints;
        // Summed by rectangle, so gaps between separate repainted parts are not counted.
        for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
            FTotals.Pixels += int64_t(r.width()) * r.height();
        const QString name = watched->objectName();
        ++FByWidget[name.isEmpty() ? QString(watched->metaObject()->className()) : name];
    }
    return QObject::eventFilter(watched, event);
}

QString PaintCount::Busiest(int count) const {
    QList<QPair<int64_t, QString>> ranked;
    for (auto it = FByWidget.begin(); it != FByWidget.end(); ++it)
        ranked.append({it.value(), it.key()});
    // Compares whole pairs, so equal counts fall back on the name, in descending order.
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    QStringList parts;
    for (int i = 0; i < std::min<int>(count, int(ranked.size())); ++i)
        parts << QString("%1 x%2").arg(ranked[i].second).arg(ranked[i].first);
    return parts.join(", ");
}
