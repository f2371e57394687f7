// AwaitReply over arbitrary received text, with the texts the steps wait for and with a text
// taken from the input, as the restore waits for the first characters of a saved reply. A reply
// that is taken is a beginning of the buffer and empties it; one that is not leaves the buffer and
// the step as they were; a wait that has run out moves to its timeout step whatever came.
#include "app/program.h"
#include "fuzz_support.h"
#include "link/short_string.h"

#include <QApplication>
#include <memory>

namespace {

// One program for the whole run: the engine reads its buffer through the main window.
class Fixture {
public:
    Fixture() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
        FProgram = std::make_unique<Program>();
    }
    StepEngine& Engine() { return FProgram->Form1.Engine; }
    QByteArray& ReplyBuffer() { return FProgram->SerialComms.ReplyBuffer; }

private:
    int FArgc = 1;
    char FName[16] = "fuzz_await";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
    std::unique_ptr<Program> FProgram;
};

constexpr int16_t WaitingStep = 1;
constexpr int16_t TimeoutStep = 2;
constexpr int16_t SuccessStep = 3;

void CheckWait(Fixture& f, const QByteArray& received, const QByteArray& expected) {
    StepEngine& engine = f.Engine();
    engine.ReplyTimeout = 40;
    engine.WaitTicks = 0;
    engine.StepNo = WaitingStep;
    f.ReplyBuffer() = received;
    const QByteArray reply = engine.AwaitReply(expected, TimeoutStep, SuccessStep);
    FUZZ_CHECK(received.startsWith(reply));
    if (engine.StepNo == SuccessStep) {
        FUZZ_CHECK(f.ReplyBuffer().isEmpty());
        const qsizetype at = received.indexOf(expected);
        FUZZ_CHECK(at >= 0);
        // The line feed that ends the reply follows the awaited text closely.
        const qsizetype lf = received.indexOf('\n', at);
        FUZZ_CHECK(lf >= 0 && lf < at + 125);
        // Up to, not including, the CR before it.
        FUZZ_CHECK(reply.size() == qMax<qsizetype>(0, lf - 1));
    } else {
        FUZZ_CHECK(engine.StepNo == WaitingStep);
        FUZZ_CHECK(reply.isEmpty());
        FUZZ_CHECK(f.ReplyBuffer() == received);
    }

    // The last tick of the wait.
    engine.WaitTicks = engine.ReplyTimeout - 1;
    engine.StepNo = WaitingStep;
    f.ReplyBuffer() = received;
    FUZZ_CHECK(engine.AwaitReply(expected, TimeoutStep, SuccessStep).isEmpty());
    FUZZ_CHECK(engine.StepNo == TimeoutStep);
    FUZZ_CHECK(f.ReplyBuffer() == received);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    const QByteArray input = FuzzBytes(data, size);
    // The first byte gives the length of a text from the unit to wait for, 0 to 4 characters.
    const int ownLength = input.isEmpty() ? 0 : static_cast<uint8_t>(input.at(0)) % 5;
    const QByteArray own = input.mid(1, ownLength);
    const QByteArray received = ShortString::Cut(input.mid(1 + ownLength));

    static const QByteArray StepTexts[] = {
        "RET=", "SBR", "SBR=", "FAC=", "SPA=", "SEND", "SEND BLOCK", "RESETTING", "UFQ"};
    for (const QByteArray& expected : StepTexts)
        CheckWait(fixture, received, expected);
    CheckWait(fixture, received, own);
    return 0;
}
