/*
 * Runs the simulated unit on its line. Each pass of run() queues received bytes with arrival
 * times, feeds those due to the model, and sends the model's replies character by character; it
 * then writes changed state to files and sleeps until the next deadline. Between passes the line
 * may be pulled or the unit exchanged for another from the shelf. mutex_ guards the model, queues
 * and line state against snapshot() calls from outside the loop, while a pipe lets requestStop()
 * end the sleep early.
 */
#include "line_server.h"

#include "baud_rates.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace sim {

namespace {

using namespace std::chrono_literals;

constexpr auto kStateWriteInterval = 20ms;
constexpr auto kLongestWait = 1000ms;
// More than the PC could send while the unit is busy; beyond it the unit's buffer overruns.
constexpr std::size_t kMaxPendingInput = std::size_t{64} * 1024;

// What a character looks like to a receiver set to another rate: never plain text.
std::uint8_t garbled(std::uint8_t byte) {
    // The top bit is forced on, so results lie in 0x80 to 0xFF. For "A", 65 * 37 + 0x5B = 2496,
    // whose low seven bits are 0x40, giving 0xC0.
    return std::uint8_t(0x80u | ((byte * 37u + 0x5Bu) & 0x7Fu));
}

} // namespace

LineServer::LineServer(std::unique_ptr<LineEndpoint> line, UnitOptions unit, ServeOptions serve)
    : line_(std::move(line)), serve_(std::move(serve)), log_(serve_.logPath),
      files_(serve_.statePath, serve_.flashOutPath), model_(std::move(unit)),
      replugPlan_(serve_.replug), bench_(serve_.bench), firstUnit_(model_.options()),
      appliedRate_(model_.rate()) {
    if ((serve_.replug.wanted() || (serve_.bench.wanted() && !serve_.bench.inPlace)) &&
        !line_->pullable()) {
        throw std::invalid_argument("only a pseudo-terminal of the simulator's own can be pulled");
    }
    if (serve_.bench.wanted()) {
        benchOrder_.push_back(serialOf(model_));
    }
    lineState_.line = line_->where();
    int fds[2];
    // Made after the checks above, since the destructor does not run when the constructor throws.
    // Non-blocking ends let wait() drain the pipe until it is empty and keep requestStop() from
    // hanging on a full one.
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
}

LineServer::~LineServer() {
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void LineServer::requestStop() {
    // Set before the write, so that the loop finds the flag once the byte wakes it. A failed write
    // on a full pipe does not matter: the bytes in it already wake the loop.
    stopRequested_ = true;
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(wakeWrite_, &byte, 1);
}

void LineServer::clearStop() {
    stopRequested_ = false;
}

UnitSnapshot LineServer::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshotLocked();
}

// The caller holds mutex_.
UnitSnapshot LineServer::snapshotLocked() const {
    UnitSnapshot s = model_.snapshot();
    s.line = lineState_.line;
    s.linePulled = lineState_.linePulled;
    s.replugs = lineState_.replugs;
    s.unitOn = bench_.unitOn();
    for (const std::string& serial : benchOrder_) {
        const auto shelved = shelf_.find(serial);
        // A unit that is not on the shelf is the one in model_.
        const UnitSnapshot unit =
            shelved != shelf_.end() ? shelved->second.snapshot() : model_.snapshot();
        s.bench.push_back({serial, unit.version, unit.resets, unit.factoryMode, unit.config});
    }
    return s;
}

void LineServer::run() {
    log_.note("serving at " + std::to_string(appliedRate_));
    {
        // What the unit itself takes, beside the line: a reader of the log can set an upload
        // against what no PC could make shorter.
        const UnitOptions& unit = model_.options();
        char timing[128];
        std::snprintf(timing, sizeof timing,
                      "unit timing: block write %lld ms, reset %g s, reply delay 0 ms",
                      static_cast<long long>(unit.blockWrite.count()), unit.resetSeconds);
        log_.note(timing);
    }
    while (!stopRequested_) {
        const auto now = Clock::now();
        // replug() and swapUnits() take mutex_ themselves, so they must run before the lock below.
        replug(now);
        line_->refresh(now);
        swapUnits(now);
        {
            std::lock_guard lock(mutex_);
            receive(now);
            deliver(now);
            // deliver() has brought the model only to the last byte's arrival; this covers the
            // time from there to now.
            model_.advance(now);
            for (auto& t : model_.takeTransmissions()) {
                output_.push_back(std::move(t));
            }
            transmit(now);
            // Comes after transmit(), because reporting a finished transmission to the model may
            // change its rate.
            followRate();
            pendingChanges_ = changeCount();
        }
        writeFiles(now, false);
        wait();
    }
    // The last write does not wait for the interval, so changes of the final pass are kept.
    writeFiles(Clock::now(), true);
}

void LineServer::replug(Clock::time_point now) {
    const auto step = replugPlan_.due(now);
    if (step == ReplugPlan::Step::Nothing) {
        return;
    }
    std::string said;
    if (step == ReplugPlan::Step::Unplug) {
        line_->unplug();
        char text[96];
        std::snprintf(text, sizeof text, "line pulled after reply %d, back in %g s",
                      replugPlan_.pulledAfterReply(), replugPlan_.seconds());
        said = text;
    } else if (line_->plugIn()) {
        replugPlan_.pluggedIn();
        said = "line back on " + line_->where();
    } else {
        // A failed attempt is neither logged nor counted as a change; the plan is told the time of
        // the failure.
        replugPlan_.plugInFailed(now);
        return;
    }
    log_.note(said);
    std::fprintf(stderr, "transceiver-sim: %s\n", said.c_str());
    std::lock_guard lock(mutex_);
    lineState_.line = line_->where();
    lineState_.linePulled = replugPlan_.out();
    lineState_.replugs = replugPlan_.replugs();
    ++lineChanges_;
    pendingChanges_ = changeCount();
}

// The serial is the key of both shelf_ and benchOrder_; it is empty when the factory data has no
// "EIDS" entry.
std::string LineServer::serialOf(const UnitModel& model) const {
    const auto factory = model.snapshot().factory;
    const auto serial = factory.find("EIDS");
    return serial != factory.end() ? serial->second : std::string();
}

void LineServer::swapUnits(Clock::time_point now) {
    int replies = 0;
    {
        std::lock_guard lock(mutex_);
        // Counted from when this unit was put on. One that comes back from the shelf with 12
        // replies behind it starts at 0 again.
        replies = model_.repliesSent() - repliesAtOn_;
    }
    const auto step = bench_.due(now, line_->farEndOpen(), replies);
    if (step == UnitBench::Step::TakeOff) {
        takeOff(now);
    } else if (step == UnitBench::Step::PutOn && !putOn()) {
        bench_.tookOff(now); // no new line could be made: tried again a while later
    }
}

void LineServer::takeOff(Clock::time_point now) {
    std::string serial;
    {
        std::lock_guard lock(mutex_);
        serial = serialOf(model_);
        lineChanges_ += model_.changeCount() + 1;
        // A copy, because model_ stays in place until putOn() replaces it.
        shelf_.insert_or_assign(serial, model_); // the state file shows it until the next is on
        // What was on its way in either direction goes with the unit.
        input_.clear();
        output_.clear();
        // Must go back with the queue, or the next unit's first reply would lose its opening
        // bytes.
        outputPosition_ = 0;
        pendingChanges_ = changeCount();
    }
    if (!bench_.inPlace()) {
        line_->unplug();
    }
    bench_.tookOff(now);
    const std::string said = "unit " + serial + " taken off the bench";
    log_.note(said);
    std::fprintf(stderr, "transceiver-sim: %s\n", said.c_str());
    std::lock_guard lock(mutex_);
    lineState_.line = line_->where();
}

bool LineServer::putOn() {
    // The line comes first: if it cannot be made, model and shelf are untouched and the step can
    // be repeated.
    if (!bench_.inPlace() && !line_->plugIn()) {
        return false;
    }
    const std::string serial = bench_.nextSerial();
    {
        std::lock_guard lock(mutex_);
        const auto shelved = shelf_.find(serial);
        if (shelved != shelf_.end()) {
            model_ = std::move(shelved->second); // the same unit again, as it was left
            // Without this, snapshotLocked() would find the moved-from entry and show it instead
            // of the live model.
            shelf_.erase(shelved);
        } else {
            // The first unit is already in benchOrder_, so the first newcomer gets number 2.
            const int number = int(benchOrder_.size()) + 1;
            model_ = UnitModel(benchUnitOptions(firstUnit_, serial, number));
            benchOrder_.push_back(serial);
        }
        repliesAtOn_ = model_.repliesSent();
        lineState_.line = line_->where();
        ++lineChanges_;
        pendingChanges_ = changeCount();
    }
    bench_.putOn();
    const std::string said = "unit " + serial + " put on the bench on " + line_->where();
    log_.note(said);
    std::fprintf(stderr, "transceiver-sim: %s\n", said.c_str());
    return true;
}

// From the end of the reply that pulls the line: what is still on its way from the PC, and
// what it sends from now on, never reaches the unit.
void LineServer::cutInput(Clock::time_point now) {
    // Arrival times never fall along the queue, so popping from the back stops at the first byte
    // that has already arrived; that one is still delivered.
    while (!input_.empty() && input_.back().arrival > now) {
        input_.pop_back();
    }
    inputLineFree_ = now;
}

void LineServer::receive(Clock::time_point now) {
    const auto bytes = line_->readAvailable();
    if (bytes.empty()) {
        return;
    }
    const auto rates = line_->farEndRates();
    const std::optional<int> sentRate = rates ? std::optional<int>(rates->sending) : std::nullopt;
    // Logged before the checks below, so the log also shows bytes that no unit hears.
    log_.received(bytes, sentRate, model_.rate());
    if (!replugPlan_.hearing()) {
        log_.note("lost: the line is being pulled");
        return;
    }
    if (!bench_.unitOn()) {
        log_.note("lost: no unit on the bench");
        return;
    }
    // At 9600 a character of ten bits takes about 1.04 ms. Where the line gives no PC rate, the
    // unit's own rate stands in.
    const auto perCharacter = serve_.pacing ? characterTime(sentRate.value_or(model_.rate()))
                                            : std::chrono::nanoseconds(0);
    std::size_t overrun = 0;
    for (const auto byte : bytes) {
        if (input_.size() >= kMaxPendingInput) {
            ++overrun;
            continue;
        }
        // One read may return a burst, which is spread out as on a wire: three bytes on an idle
        // line at 9600 arrive about 1.04, 2.08 and 3.13 ms from now.
        const auto arrival = std::max(now, inputLineFree_) + perCharacter;
        inputLineFree_ = arrival;
        input_.push_back({byte, arrival, sentRate});
    }
    if (overrun > 0) {
        log_.note("receive overrun, " + std::to_string(overrun) + " bytes lost");
    }
}

void LineServer::deliver(Clock::time_point now) {
    while (!input_.empty() && input_.front().arrival <= now) {
        const PendingByte next = input_.front();
        input_.pop_front();
        model_.advance(next.arrival); // a frame may have stalled before this byte came
        // Judged at delivery, not at reading, so a rate change caused by an earlier byte already
        // applies to this one. Without a PC rate the byte counts as legible.
        const bool legible = !next.sentRate || *next.sentRate == model_.rate();
        model_.receive(next.byte, legible, next.arrival);
    }
}

void LineServer::transmit(Clock::time_point now) {
    while (!output_.empty()) {
        const Transmission& t = output_.front();
        // Without pacing this is zero, and the loop below releases the whole reply at once.
        const auto perCharacter =
            serve_.pacing ? characterTime(model_.rate()) : std::chrono::nanoseconds(0);
        // An idle line starts now; a late wake-up catches up on a few characters.
        if (outputLineFree_ + 4 * perCharacter < now) {
            // At 9600 the tolerance is about 4.2 ms. A smaller delay leaves the old time in place,
            // and the characters missed go out together.
            outputLineFree_ = now;
        }
        // A character reaches the PC when its last bit has gone out, and not before.
        std::vector<std::uint8_t> due;
        while (outputPosition_ < t.bytes.size() && outputLineFree_ + perCharacter <= now) {
            due.push_back(std::uint8_t(t.bytes[outputPosition_++]));
            outputLineFree_ += perCharacter;
        }
        send(std::move(due));
        if (outputPosition_ < t.bytes.size()) {
            // The rest waits for a later pass; outputPosition_ keeps the place.
            return;
        }
        // Moved out before the pop, which leaves t dangling.
        Transmission done = std::move(output_.front());
        output_.pop_front();
        outputPosition_ = 0;
        log_.endOfTransmission();
        // The model hears of the end only when the last character has gone out, and the reply
        // count below is read after that.
        model_.transmitted(done, now);
        if (replugPlan_.replied(model_.repliesSent(), done.confirmsBlock, now)) {
            cutInput(now);
        }
    }
}

void LineServer::send(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    const auto rates = line_->farEndRates();
    const bool mismatch = rates && rates->receiving != model_.rate();
    if (mismatch) {
        // Changed in place, so the log records what the PC receives and not what the unit sent.
        std::transform(bytes.begin(), bytes.end(), bytes.begin(), garbled);
    }
    // Taken before the write, so that time spent in it does not shift the log entry.
    const std::string at = log_.now();
    const bool delivered = line_->write(bytes);
    const std::optional<int> pcRate = rates ? std::optional<int>(rates->receiving) : std::nullopt;
    log_.sent(bytes, pcRate, model_.rate(), mismatch ? "garbled" : (delivered ? "" : "lost"), at);
}

void LineServer::followRate() {
    if (model_.rate() != appliedRate_) {
        appliedRate_ = model_.rate();
        line_->unitRateChanged(appliedRate_);
        log_.note("unit rate now " + std::to_string(appliedRate_));
    }
}

bool LineServer::statePending() const {
    return files_.wantsState() && pendingChanges_ != writtenChanges_;
}

void LineServer::writeFiles(Clock::time_point now, bool last) {
    std::optional<UnitSnapshot> state;
    std::vector<std::uint8_t> flash;
    {
        std::lock_guard lock(mutex_);
        // Changes 5 and 12 ms after a write are saved together once 20 ms have passed. The last
        // call skips the interval but still writes only if something changed.
        if (statePending() && (last || now >= lastStateWrite_ + kStateWriteInterval)) {
            state = snapshotLocked();
            writtenChanges_ = changeCount();
            lastStateWrite_ = now;
        }
        // Flash goes out when the reset count moves, not for each change to its contents, and once
        // more at the end.
        if (files_.wantsFlash() && (last || model_.resets() != writtenResets_)) {
            writtenResets_ = model_.resets();
            flash = model_.flash();
        }
    }
    // Handed over outside the lock, so snapshot() callers do not wait for the file work.
    if (state) {
        files_.submitState(std::move(*state));
    }
    if (!flash.empty()) {
        files_.submitFlash(std::move(flash));
    }
    if (last) {
        files_.flush();
    }
}

void LineServer::wait() {
    const auto now = Clock::now();
    std::optional<Clock::time_point> wake;
    // Keeps the earliest of the times offered and ignores those that are not set.
    auto consider = [&wake](std::optional<Clock::time_point> t) {
        if (t && (!wake || *t < *wake)) {
            wake = t;
        }
    };
    {
        std::lock_guard lock(mutex_);
        if (!input_.empty()) {
            consider(input_.front().arrival);
        }
        if (!output_.empty()) {
            // Wakes for the next character, not the end of the reply, so a paced reply at 9600
            // takes up to 960 wake-ups a second.
            consider(outputLineFree_ +
                     (serve_.pacing ? characterTime(model_.rate()) : std::chrono::nanoseconds(0)));
        }
        consider(model_.nextDeadline());
    }
    if (statePending()) {
        // The same bound as in writeFiles(), so the pass after this wake-up does write.
        consider(lastStateWrite_ + kStateWriteInterval);
    }
    consider(line_->nextRefresh());
    consider(replugPlan_.nextDeadline());
    consider(bench_.nextDeadline());

    auto timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(kLongestWait);
    if (wake) {
        // A deadline already past gives 0 and an immediate return; ppoll() would reject a negative
        // time.
        timeout = std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now),
                             std::chrono::nanoseconds(0), timeout);
    }
    timespec ts{};
    // 250 ms becomes 0 s and 250,000,000 ns. Whole milliseconds would be too coarse, as a
    // character at 57600 takes about 174 microseconds.
    ts.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);

    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {line_->inputFd(), POLLIN, 0}};
    // While the far end is away there is no descriptor, and only the pipe or the timeout ends the
    // wait.
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    if (::ppoll(fds, count, &ts, nullptr) > 0 && (fds[0].revents & POLLIN) != 0) {
        char drain[64];
        // Bytes left in the pipe would make each later wait return at once. The stop request
        // itself stays in stopRequested_ until clearStop().
        while (::read(wakeRead_, drain, sizeof drain) > 0) {
        }
    }
}

} // namespace sim
