#pragma once
// A TSerial on port 1 mapped to a fresh pseudo-terminal, with its error boxes collected instead
// of shown, and a counter of the notifications it receives.
#include "link/serial.h"
#include "support/pty_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <memory>

// Counts the comm notifications that reach an object.
class NotifyCounter : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == CommNotifyEvent::EventType())
            ++Count;
        return QObject::eventFilter(watched, event);
    }
};

struct PtySerial {
    std::unique_ptr<PtyPair> Pty = std::make_unique<PtyPair>();
    TSerial Serial;
    QStringList Boxes;
    NotifyCounter Notifications;

    PtySerial() {
        qputenv("UPLOAD_COM1", Pty->SlavePath().toLocal8Bit());
        Serial.ErrorBox = [this](const QString& text) { Boxes << text; };
        Serial.installEventFilter(&Notifications);
        Serial.SetDataBits(d8bit); // a pseudo-terminal takes only 8 data bits
    }

    // What arrives at the unit's side, up to `count` bytes. The port sends from the event loop,
    // as the program's own loop would, so the loop runs while waiting.
    static QByteArray ReceivedOn(PtyPair& pty, int count, int timeoutMs = 5000) {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < count && clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            got += pty.Read(5, 5);
        }
        return got;
    }
    QByteArray Received(int count, int timeoutMs = 5000) {
        return ReceivedOn(*Pty, count, timeoutMs);
    }

    // The port object of the open device, for watching what the layer makes of it.
    QSerialPort* OpenPort() { return Serial.Comm().findChild<QSerialPort*>(); }
};
