// The simulated unit's command reader over arbitrary bytes from the PC, with its faults chosen by
// the input. The command assembler hands out only whole lines within their limit; the unit
// answers only in its reply form, keeps its flash size and a rate it has, and a silent unit
// sends nothing at all.
#include "fuzz_support.h"

#include "baud_rates.h"
#include "command_assembler.h"
#include "unit_model.h"

#include <algorithm>

namespace {

using Clock = sim::UnitModel::Clock;

// The input: two bytes of unit options, then the stream. In the stream 0xFE introduces an event:
// 0 a pause of the next byte times 10 ms, 1 the next byte sent at another rate, any other byte
// after it a 0xFE received.
sim::UnitOptions OptionsFrom(uint8_t first, uint8_t second) {
    sim::UnitOptions options;
    options.noise = first & 0x01;
    options.silent = first & 0x02;
    options.oldEid = first & 0x04;
    options.afterResetAtUploadRate = first & 0x08;
    options.dropEvery = (first >> 4) & 0x03;
    options.refuseFactory = first >> 6;
    if ((second & 0x0F) < 8)
        options.corruptBlock = second & 0x0F;
    if (second & 0x80)
        options.refusedRates = {19200};
    options.resetSeconds = 0.5;
    return options;
}

void CheckLine(const std::string& line) {
    FUZZ_CHECK(!line.empty() && line.front() == '<');
    FUZZ_CHECK(line.size() < sim::CommandAssembler::kMaxLineLength);
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(line.find('<', 1) == std::string::npos);
}

class Run {
public:
    explicit Run(const sim::UnitOptions& options) : FOptions(options), FUnit(options) {}

    void Receive(uint8_t byte, bool legible) {
        if (auto line = FAssembler.feed(byte, legible))
            CheckLine(*line);
        FUnit.receive(byte, legible, FNow);
        FNow += sim::characterTime(FUnit.rate());
        FUnit.advance(FNow);
        Transmit();
    }
    void Pause(int milliseconds) {
        FNow += std::chrono::milliseconds(milliseconds);
        FUnit.advance(FNow);
        Transmit();
    }
    void CheckUnit() const {
        FUZZ_CHECK(FUnit.flash().size() == sim::kFlashSize);
        FUZZ_CHECK(std::find(sim::kUnitRates.begin(), sim::kUnitRates.end(), FUnit.rate()) !=
                   sim::kUnitRates.end());
    }

private:
    void Transmit() {
        for (const sim::Transmission& t : FUnit.takeTransmissions()) {
            FUZZ_CHECK(!FOptions.silent);
            // ">" address "/" answer CR LF, junk after it on a noisy line.
            FUZZ_CHECK(t.bytes.size() >= 8 && t.bytes[0] == '>' && t.bytes[5] == '/');
            const std::size_t end = t.bytes.find("\r\n");
            FUZZ_CHECK(end != std::string::npos && end >= 6);
            FUZZ_CHECK(FOptions.noise || end + 2 == t.bytes.size());
            if (t.after == sim::Transmission::After::ChangeRate)
                FUZZ_CHECK(std::find(sim::kUnitRates.begin(), sim::kUnitRates.end(), t.newRate) !=
                           sim::kUnitRates.end());
            FNow += static_cast<int>(t.bytes.size()) * sim::characterTime(FUnit.rate());
            FUnit.transmitted(t, FNow);
        }
    }

    sim::UnitOptions FOptions;
    sim::UnitModel FUnit;
    sim::CommandAssembler FAssembler;
    Clock::time_point FNow = Clock::time_point{} + std::chrono::hours(1);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    Run run(OptionsFrom(data[0], data[1]));
    for (size_t i = 2; i < size; ++i) {
        if (data[i] != 0xFE || i + 1 >= size) {
            run.Receive(data[i], true);
            continue;
        }
        const uint8_t event = data[++i];
        if (event == 0 && i + 1 < size)
            run.Pause(10 * data[++i]);
        else if (event == 1 && i + 1 < size)
            run.Receive(data[++i], false);
        else
            run.Receive(0xFE, true);
    }
    run.CheckUnit();
    return 0;
}
