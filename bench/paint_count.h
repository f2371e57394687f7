#pragma once
// Counts the widget paints of this process, and the area they covered: the window's share of
// an upload's CPU time lies mostly in repainting what each tick changed.
#include <QHash>
#include <QObject>
#include <QString>
#include <cstdint>

class PaintCount : public QObject {
public:
    PaintCount(); // watches every widget of the application from now on
    ~PaintCount() override;

    struct Totals {
        int64_t Paints = 0;
        int64_t Pixels = 0; // sum of the painted regions' areas
    };
    Totals Now() const { return FTotals; }
    // Paints by widget (objectName, else class name), most painted first, as "name xN".
    QString Busiest(int count) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Totals FTotals;
    QHash<QString, int64_t> FByWidget;
};
