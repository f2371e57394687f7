#pragma once
// A label's font colour and size as the old labels carried them. The colour is the text colour
// of the palette in every colour group, so that it stays when the window loses the focus.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

inline const QColor ColourRed{255, 0, 0};
inline const QColor ColourBlue{0, 0, 255};
inline const QColor ColourBlack{0, 0, 0};

inline void SetFontColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

inline QColor FontColour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// Keeps the face and weight, as a change of the old font's Size did.
inline void SetFontPointSize(QWidget* widget, int points) {
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}
