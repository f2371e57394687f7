#pragma once
// Counts the paint events of the widgets it filters.
#include <QEvent>
#include <QObject>

struct PaintCounter : QObject {
    int Count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Count;
        return QObject::eventFilter(watched, event);
    }
};
