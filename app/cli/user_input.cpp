#include "app/cli/user_input.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Often enough that a wait ends within a fraction of the engine's 50 ms tick.
constexpr int PollMs = 5;

void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButtons held) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// The key code of a character as the keyboard reports it: printable ASCII characters have
// the code of their upper-case form; others are known by their text alone.
int KeyOf(QChar c) {
    const char16_t upper = c.toUpper().unicode();
    return upper >= 0x20 && upper < 0x7F ? int(upper) : 0;
}

} // namespace

namespace UserInput {

void Click(QWidget* widget, QPoint pos) {
    if (pos.isNull())
        pos = widget->rect().center();
    SendMouse(widget, QEvent::MouseButtonPress, pos, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}

void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, KeyOf(c), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, KeyOf(c), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    if (done())
        return true;
    const QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(PollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start();
    loop.exec();
    return done();
}

} // namespace UserInput
