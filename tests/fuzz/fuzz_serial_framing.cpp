// The port component's framing state machine over arbitrary bytes and settings, beside a plain
// model of its table: start, end and append characters, a message in progress dropped by a new
// start, the buffer kept to 255 characters. The settings change in the middle of the stream as
// the input asks. The component's state, buffer and delivered messages must match the model's.
#include "fuzz_support.h"
#include "link/serial.h"

#include <QList>

namespace {

class FramingModel {
public:
    char Start = 2;
    char End = 3;
    uint16_t AppendCount = 0;
    uint8_t State = 0;
    QByteArray Buffer;
    QList<QByteArray> Delivered;

    void Feed(char c) {
        if (State == 2) {
            Keep(c);
            if (--Remaining == 0)
                Deliver();
        } else if (c == Start) {
            Buffer = QByteArray(1, c);
            State = 1;
        } else if (State == 1 && c == End) {
            Keep(c);
            if (AppendCount == 0)
                Deliver();
            else {
                Remaining = AppendCount;
                State = 2;
            }
        } else if (State == 1) {
            Keep(c);
        }
    }

private:
    uint16_t Remaining = 0;
    void Keep(char c) {
        if (Buffer.size() < 255)
            Buffer += c;
    }
    void Deliver() {
        State = 3;
        Delivered.append(Buffer);
    }
};

// The input: start character, end character, append count (two bytes, low first), then the
// stream. In the stream 0xFF introduces a change: 0 start, 1 end, 2 append count (two bytes),
// any other byte after it a 0xFF received.
class Stream {
public:
    explicit Stream(const QByteArray& input) : FInput(input) {}
    bool AtEnd() const { return FAt >= FInput.size(); }
    char Next() { return AtEnd() ? 0 : FInput.at(FAt++); }
    uint16_t NextCount() {
        const auto low = static_cast<uint8_t>(Next());
        return static_cast<uint16_t>(low | static_cast<uint8_t>(Next()) << 8);
    }

private:
    QByteArray FInput;
    qsizetype FAt = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream stream(FuzzBytes(data, size));
    TSerial serial;
    FramingModel model;
    QList<QByteArray> delivered;
    serial.SetRxEventMode(rxMessage);
    serial.OnMessage = [&](TSerial* sender, QByteArray message) {
        FUZZ_CHECK(sender == &serial);
        FUZZ_CHECK(serial.MessageState() == 3); // the state is complete before the event
        delivered.append(message);
    };
    const auto setStart = [&](char c) { serial.SetMessageStartChar(model.Start = c); };
    const auto setEnd = [&](char c) { serial.SetMessageEndChar(model.End = c); };
    const auto setCount = [&](uint16_t n) { serial.SetMessageAppendCount(model.AppendCount = n); };
    setStart(stream.Next());
    setEnd(stream.Next());
    setCount(stream.NextCount());

    while (!stream.AtEnd()) {
        char c = stream.Next();
        if (c == '\xFF') {
            switch (stream.Next()) {
            case 0:
                setStart(stream.Next());
                continue;
            case 1:
                setEnd(stream.Next());
                continue;
            case 2:
                setCount(stream.NextCount());
                continue;
            default:
                break;
            }
        }
        serial.FrameCharacter(c);
        model.Feed(c);
        FUZZ_CHECK(serial.MessageBuffer().size() <= 255);
        FUZZ_CHECK(serial.MessageState() == model.State);
        FUZZ_CHECK(serial.MessageBuffer() == model.Buffer);
        FUZZ_CHECK(delivered.size() == model.Delivered.size());
        FUZZ_CHECK(delivered.isEmpty() || delivered.last() == model.Delivered.last());
    }
    return 0;
}
