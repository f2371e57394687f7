// Commands framed for the unit and written byte by byte; received text collected in ReplyBuffer.
#include "link/scomm2.h"
#include "link/short_string.h"

void TSerialComms::SendDeviceMessage(const QByteArray& Address, const QByteArray& Command,
                                     bool WithAddress) {
    // Nothing that came before the command is its reply, whether it reached the buffer or still
    // waits in the port: a burst longer than one read leaves some behind until more arrives, and
    // it would stand in front of the reply and shift every position read from it.
    ReplyBuffer.clear();
    Serial1.FlushRx();
    QByteArray Text = Command;
    if (WithAddress)
        Text = ShortString::Cut("<" + Address + "/" + Command);
    // A text of 255 characters loses its CR here, as the short string it is held in would.
    Text = ShortString::Cut(Text + '\r');
    // A command that cannot reach the line is not logged as sent; the engine sends it again
    // once the line is back.
    if (!LineWritable())
        return;
    if (CaptureEnabled)
        WriteCapture(Text, "[ot]");
    for (qsizetype i = 0; i < Text.size(); ++i)
        SendByte(static_cast<uint8_t>(CharCode(Text.mid(i, 1))));
}

void TSerialComms::SendByte(uint8_t Value) {
    Serial1.WriteByte(Value);
}

void TSerialComms::ReadMessage(TSerial* /*Sender*/) {
    QByteArray Chunk;
    Serial1.ReadText(Chunk);
    // When the buffer is full, the newest characters are the ones lost.
    ReplyBuffer = ShortString::Cut(ReplyBuffer + Chunk);
    if (CaptureEnabled)
        WriteCapture(ReplyBuffer, "[in]");
    if (OnReplyText)
        OnReplyText();
}

void TSerialComms::Serial1Message(TSerial* /*Sender*/, const QByteArray& RxMessage) {
    ReplyBuffer = RxMessage;
    if (CaptureEnabled)
        WriteCapture(ReplyBuffer, "[in]");
    if (OnReplyText)
        OnReplyText();
}
