// TSerial's side of the notifications: raw received-data and transmit-empty events, and the
// framing of messages out of the received bytes.
#include "link/serial.h"

#include "link/short_string.h"

bool TSerial::event(QEvent* e) {
    if (e->type() == CommNotifyEvent::EventType()) {
        HandleCommNotify(*static_cast<CommNotifyEvent*>(e));
        return true;
    }
    return QObject::event(e);
}

int TSerial::ReadByte(char& c) {
    char buffer[1];
    const int count = FComm.ReadComm(FDeviceId, buffer, 1);
    if (count == 1)
        c = buffer[0];
    return count;
}

void TSerial::HandleCommNotify(const CommNotifyEvent& message) {
    // Notifications of a device closed since they were posted carry its old identifier.
    if (message.DeviceId != FDeviceId || message.Kind != CN_EVENT)
        return;
    const uint16_t events = FComm.GetCommEventMask(FDeviceId, EV_RXCHAR | EV_TXEMPTY);
    if (events & EV_RXCHAR) {
        if (FRxEventMode == rxNormal) {
            if (OnRxData)
                OnRxData(this);
        } else if (OnMessage) {
            char c = 0;
            while (ReadByte(c) > 0)
                FrameCharacter(c);
        }
    }
    if ((events & EV_TXEMPTY) && OnTxEmpty)
        OnTxEmpty(this);
}

static void Append(QByteArray& buffer, char c) {
    if (buffer.size() < ShortString::MaxLength)
        buffer.append(c);
}

void TSerial::FrameCharacter(char c) {
    if (FMessageState == 2) {
        // Trailing characters belong to the message whatever they are.
        Append(FMessageBuffer, c);
        --FAppendRemaining;
        if (FAppendRemaining == 0)
            Deliver();
    } else if (c == FMessageStartChar) {
        FMessageBuffer = QByteArray(1, c);
        FMessageState = 1;
    } else if (FMessageState == 1 && c == FMessageEndChar) {
        Append(FMessageBuffer, c);
        if (FMessageAppendCount == 0) {
            Deliver();
        } else {
            FAppendRemaining = FMessageAppendCount;
            FMessageState = 2;
        }
    } else if (FMessageState == 1) {
        Append(FMessageBuffer, c);
    }
}

void TSerial::Deliver() {
    FMessageState = 3;
    if (OnMessage)
        OnMessage(this, FMessageBuffer);
}
