/*
 * Alternates event processing, optional timer ticks and non-blocking reads until enough bytes have
 * come or the time is up.
 */
#include "support/heard_around_bound.h"

#include <QCoreApplication>
#include <QElapsedTimer>

Heard HeardAroundBound(EngineFixture& f, const QByteArray& unitText, int boundMs, bool ticks,
                       int expected) {
    Heard heard;
    QElapsedTimer clock;
    clock.start();
    f.Pty().Write(unitText);
    qint64 lastTick = 0;
    while (heard.Before.size() + heard.After.size() < expected &&
           clock.elapsed() < boundMs + 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (ticks && clock.elapsed() - lastTick >= 10) {
            lastTick = clock.elapsed();
            f.Form1().Timer1Timer();
        }
        // One clock reading places the whole chunk: with a bound of 50, bytes read at 49 go to
        // Before, at 50 to After.
        const qint64 readAt = clock.elapsed();
        (readAt < boundMs ? heard.Before : heard.After) += f.Pty().Read(0, 0);
    }
    return heard;
}
