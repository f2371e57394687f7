#pragma once
// What a technician's mouse and keyboard do to the window, sent as events to the widgets: a click
// at a point, keys typed into an edit, and waiting while the program works.
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

namespace UserInput {

// A left click at `pos` (the widget's centre when null); returns when the widget has handled
// it, which for a button that opens a modal dialog is when the dialog has closed.
void Click(QWidget* widget, QPoint pos = QPoint());
// Each character of `text` pressed and released in turn, as the keyboard sends it.
void Type(QWidget* widget, const QString& text);

// Runs the event loop until `done` holds or `ms` have passed; true when it holds.
bool WaitUntil(const std::function<bool()>& done, int ms);

} // namespace UserInput
