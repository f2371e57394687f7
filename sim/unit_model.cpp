/*
 * Plays the unit's side of the line as a state machine fed with bytes and times. In the normal
 * phase bytes build command lines, in a download they build frames, and while the unit finishes or
 * resets they are dropped. The handlers queue their answers through reply(); the owner collects
 * them with takeTransmissions() and must report each one through transmitted(), because a new rate
 * or a reset takes effect only there. Delays are kept as points in time, which nextDeadline()
 * names and advance() acts on.
 */
#include "unit_model.h"

#include "baud_rates.h"
#include "download_frame.h"

#include <algorithm>
#include <string_view>

namespace sim {

namespace {

constexpr std::string_view kFlashCommand = "ENTER FLASH DOWNLOAD PROCEDURE";
// Sixteen characters, so that the version stands at positions 27 to 30 of the reply line.
constexpr std::string_view kIdentity = "MERO-KOVI CTRL  ";
constexpr std::string_view kBroadcastAddress = "0000";
constexpr std::string_view kResetAddress = "0001";
// Nothing a PC could take for a reply: no upper case, no ">", "#", "?", "=", CR or LF.
constexpr std::string_view kJunkCharacters = "abcdefghijklmnopqrstuvwxyz0123456789 .,-~";

bool isAddress(std::string_view text) {
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string printableAddress(const std::vector<std::uint8_t>& frame) {
    std::string text;
    for (std::size_t i = 0; i < kFrameAddressSize && i < frame.size(); ++i) {
        const auto c = frame[i];
        // A damaged frame's address goes into the command record too, so bytes outside printable
        // ASCII are shown as "?".
        text += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    }
    return text;
}

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

const char* phaseName(UnitPhase phase) {
    switch (phase) {
    case UnitPhase::Normal:
        return "normal";
    case UnitPhase::Download:
        return "download";
    case UnitPhase::Finishing:
        return "finishing";
    case UnitPhase::Resetting:
        return "resetting";
    }
    return "unknown";
}

// options_ is the first member declared in the class, so it is filled before the members set from
// it here. Declared after them, it would be read before it exists.
UnitModel::UnitModel(UnitOptions options)
    : options_(std::move(options)), addresses_{options_.address}, rate_(options_.baud),
      version_(options_.version), values_(powerUpValues(options_)), flash_(kFlashSize, 0xFF),
      factoryRefusalsLeft_(options_.refuseFactory), noise_(options_.noiseSeed) {
    updateQuietTime();
}

void UnitModel::receive(std::uint8_t byte, bool legible, Clock::time_point now) {
    switch (phase_) {
    case UnitPhase::Normal:
        if (auto line = assembler_.feed(byte, legible)) {
            handleLine(*line);
        }
        break;
    case UnitPhase::Download:
        switch (download_.feed(byte, legible, now)) {
        case DownloadReceiver::Event::Frame:
            handleFrame(now);
            break;
        case DownloadReceiver::Event::UploadDone:
            handleUploadDone();
            break;
        case DownloadReceiver::Event::Restart:
            restartDownload(download_.restartAddress());
            break;
        default:
            break;
        }
        break;
    case UnitPhase::Finishing:
    case UnitPhase::Resetting:
        break;
    }
}

void UnitModel::advance(Clock::time_point now) {
    // The phase test matters: when "UPLOAD DONE" arrives while the last block is still being
    // written, the phase is no longer Download and the pending "SEND" is not sent.
    if (phase_ == UnitPhase::Download && blockWritten_ && now >= *blockWritten_) {
        blockWritten_.reset();
        reply("SEND");
    }
    if (phase_ == UnitPhase::Download &&
        download_.advance(now) == DownloadReceiver::Event::Resend) {
        ++blocksResent_;
        changed();
        reply("RESEND");
    }
    if (phase_ == UnitPhase::Resetting && resetEnds_ && now >= *resetEnds_) {
        finishReset();
    }
}

std::optional<UnitModel::Clock::time_point> UnitModel::nextDeadline() const {
    if (phase_ == UnitPhase::Download) {
        const auto quiet = download_.deadline();
        // Both timers can run at once, so the earlier one is given; a caller sleeping until the
        // later one would send "SEND" or "RESEND" late.
        if (blockWritten_ && (!quiet || *blockWritten_ < *quiet)) {
            return blockWritten_;
        }
        return quiet;
    }
    if (phase_ == UnitPhase::Resetting) {
        return resetEnds_;
    }
    return std::nullopt;
}

std::vector<Transmission> UnitModel::takeTransmissions() {
    std::vector<Transmission> taken;
    // The swap leaves the outbox empty, so a transmission is handed over just once.
    taken.swap(outbox_);
    return taken;
}

void UnitModel::transmitted(const Transmission& t, Clock::time_point now) {
    ++repliesSent_;
    changed();
    switch (t.after) {
    case Transmission::After::Nothing:
        break;
    case Transmission::After::ChangeRate:
        // The "SBR=" answer has left at the old rate by now. Changing the rate when the command
        // was handled would have sent that answer at a rate the PC is not yet listening at.
        rate_ = t.newRate;
        updateQuietTime();
        changed();
        break;
    case Transmission::After::Reset: {
        phase_ = UnitPhase::Resetting;
        // The download's rate is kept for finishReset(), which restarts at it when
        // afterResetAtUploadRate is set. The silence is counted from the end of "RESETTING", not
        // from the moment it was queued.
        uploadRate_ = rate_;
        const auto silence = std::chrono::duration<double>(std::max(0.0, options_.resetSeconds));
        resetEnds_ = now + std::chrono::duration_cast<Clock::duration>(silence);
        ++resets_;
        changed();
        break;
    }
    }
}

UnitSnapshot UnitModel::snapshot() const {
    UnitSnapshot s;
    s.addresses = addresses_;
    s.baud = rate_;
    s.version = version_;
    s.factoryMode = factoryMode_;
    s.phase = phase_;
    s.config = values_.config;
    s.factory = values_.factory;
    s.flash = flash_;
    s.commands = commands_;
    s.blocksReceived = blocksReceived_;
    s.blocksResent = blocksResent_;
    s.commandsDropped = commandsDropped_;
    s.resets = resets_;
    s.replies = repliesSent_;
    return s;
}

bool UnitModel::commandLost() {
    ++commandsSeen_;
    // With dropEvery at 3, commands 3, 6 and 9 are lost. Download frames, restarts and "UPLOAD
    // DONE" count as commands here too, so callers must ask just once for each.
    if (options_.dropEvery > 0 && commandsSeen_ % options_.dropEvery == 0) {
        ++commandsDropped_;
        changed();
        return true;
    }
    return false;
}

void UnitModel::record(std::string text) {
    commands_.push_back(std::move(text));
    changed();
}

bool UnitModel::ignores(const std::string& mnemonic) {
    const auto entry = options_.ignored.find(mnemonic);
    if (entry == options_.ignored.end()) {
        return false;
    }
    // The count goes up before the test, so the numbers start at 1: a set holding 2 lets the first
    // command through and holds back the second. Mnemonics without an entry are not counted.
    const int heard = ++ignoredHeard_[mnemonic];
    return entry->second.empty() || entry->second.count(heard) > 0;
}

bool UnitModel::answersAt(const std::string& address) const {
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

void UnitModel::handleLine(const std::string& line) {
    // "<0001/RET?" splits into address "0001" and command "RET?". Six characters are the least
    // that lets both substr() calls below stay in range; the command may then be empty.
    if (line.size() < 6 || line[5] != '/') {
        return;
    }
    const std::string address = line.substr(1, 4);
    const std::string command = line.substr(6);
    // Every unit on the bus takes an address sent to "0000"; none of them answers, or
    // their replies would collide.
    if (address == kBroadcastAddress) {
        // Only an address setting is taken from a broadcast. Other broadcasts return before
        // commandLost(), so they do not shift the count of dropped commands.
        if (command.rfind("SPA=", 0) != 0 || commandLost()) {
            return;
        }
        record(line);
        const std::string value = command.substr(4);
        if (!options_.silent && isAddress(value) && value != kBroadcastAddress) {
            addresses_.assign(1, value);
            changed();
        }
        return;
    }
    // The address is tested first, so commands for other units on the bus are neither counted nor
    // recorded.
    if (!answersAt(address) || commandLost()) {
        return;
    }
    // Recorded before the silent and ignored tests: the record shows what the unit heard, not what
    // it carried out.
    record(line);
    if (!options_.silent) {
        replyAddress_ = address;
        handleCommand(command);
    }
}

void UnitModel::handleCommand(const std::string& command) {
    const std::string mnemonic = command.substr(0, 3);
    if (!isMnemonic(mnemonic) || ignores(mnemonic)) {
        return;
    }
    // A bare "RET" has no fourth character and gets "RET?" back. Past this test the command has at
    // least four characters, which substr(4) below relies on.
    const char op = command.size() > 3 ? command[3] : '\0';
    if (op != '?' && op != '=') {
        reply(mnemonic + "?");
        return;
    }
    const std::string rest = command.substr(4);
    const bool query = op == '?';
    if (mnemonic == "RET") {
        reply(query ? "RET=" + std::string(kIdentity) + version_ : "RET#");
    } else if (mnemonic == "SPA") {
        if (query) {
            reply("SPA=" + replyAddress_);
        } else {
            setAddress(rest);
        }
    } else if (mnemonic == "SBR") {
        if (query) {
            reply("SBR=" + codeForRate(rate_));
        } else {
            setRate(rest);
        }
    } else if (mnemonic == "FAC") {
        if (query) {
            reply(std::string("FAC=") + (factoryMode_ ? "E" : "D"));
        } else {
            setFactoryMode(rest);
        }
    } else if (mnemonic == "CCC") {
        if (query) {
            reply("CCC?");
        } else {
            enterDownload(rest);
        }
    } else if (mnemonic == "EID" || std::find(kFactoryMnemonics.begin(), kFactoryMnemonics.end(),
                                              mnemonic) != kFactoryMnemonics.end()) {
        // Factory entries are looked for before the configuration, so a configuration value under
        // one of these mnemonics would not be reached.
        querySetFactory(mnemonic, op, rest);
    } else if (values_.config.count(mnemonic) != 0) {
        querySetConfig(mnemonic, op, rest);
    } else {
        reply(mnemonic + "?");
    }
}

void UnitModel::querySetFactory(const std::string& mnemonic, char op, const std::string& rest) {
    std::string key = mnemonic;
    std::string value = rest;
    if (mnemonic == "EID") {
        if (rest.empty()) {
            reply("EID?");
            return;
        }
        // EID entries share one mnemonic and are told apart by the next letter: "EID=S123" stores
        // "123" under "EIDS", and the answer repeats "EID=S123". A query answers with the value
        // alone, without the letter.
        key += rest[0];
        value = rest.substr(1);
    }
    const auto entry = values_.factory.find(key);
    if (entry == values_.factory.end()) {
        reply(mnemonic + "?");
        return;
    }
    if (op == '?') {
        reply(mnemonic + "=" + entry->second);
        return;
    }
    if (value.empty()) {
        reply(mnemonic + "?");
        return;
    }
    // "?" means the command was not understood, "#" that it was refused. The form is checked
    // first, so only well-formed settings made in factory mode use up factoryRefusalsLeft_.
    if (!factoryMode_) {
        reply(mnemonic + "#");
        return;
    }
    if (factoryRefusalsLeft_ > 0) {
        --factoryRefusalsLeft_;
        reply(mnemonic + "#");
        return;
    }
    entry->second = value;
    changed();
    reply(mnemonic + "=" + rest);
}

void UnitModel::querySetConfig(const std::string& mnemonic, char op, const std::string& value) {
    // The caller has found the mnemonic in the map, so this lookup adds no entry.
    auto& stored = values_.config[mnemonic];
    if (op == '?') {
        reply(mnemonic + "=" + stored);
        return;
    }
    if (value.empty() || (mnemonic == "CID" && value.size() != kCidLength)) {
        reply(mnemonic + "?");
        return;
    }
    stored = value;
    changed();
    reply(mnemonic + "=" + value);
}

void UnitModel::setAddress(const std::string& value) {
    if (!isAddress(value) || value == kBroadcastAddress) {
        reply("SPA?");
        return;
    }
    // This replaces the whole list, which ends the time after a reset when the unit answers at two
    // addresses.
    addresses_.assign(1, value);
    changed();
    // The answer still goes out under the address the command was sent to.
    reply("SPA=" + value);
}

void UnitModel::setRate(const std::string& code) {
    const auto rate = rateFromCode(code);
    if (!rate || options_.refusedRates.count(*rate) != 0) {
        reply("SBR?");
        return;
    }
    reply("SBR=" + code, Transmission::After::ChangeRate, *rate);
}

void UnitModel::setFactoryMode(const std::string& value) {
    // Blanks after the letter are accepted, so "E  " switches factory mode on and is answered
    // "FAC=E".
    const std::string mode = withoutTrailingBlanks(value);
    if (mode != "E" && mode != "D") {
        reply("FAC?");
        return;
    }
    factoryMode_ = mode == "E";
    changed();
    reply("FAC=" + mode);
}

void UnitModel::enterDownload(const std::string& value) {
    if (value != kFlashCommand) {
        reply("CCC?");
        return;
    }
    if (!factoryMode_) {
        reply("CCC#");
        return;
    }
    // From the next byte on, receive() feeds the download receiver and command lines are no longer
    // read. The flash is erased here, so a download broken off leaves 0xFF wherever no block was
    // written.
    phase_ = UnitPhase::Download;
    std::fill(flash_.begin(), flash_.end(), std::uint8_t(0xFF));
    download_.clear();
    blockWritten_.reset();
    changed();
    reply("SEND BLOCK");
}

void UnitModel::handleFrame(Clock::time_point now) {
    // A lost frame is neither written nor refused here, so neither "SEND" nor "RESEND" is prompted
    // by it.
    if (commandLost()) {
        return;
    }
    const auto& frame = download_.frame();
    const FrameCheck check = checkFrame(frame, kFlashSize);
    bool damaged = !download_.frameLegible() || check.fault != FrameFault::None;
    const int block = int(check.address / kFrameDataSize);
    // Block numbers come from the load address: with 128 data bytes, address 256 is block 2. A
    // frame whose address characters are bad names no block, so the one-time damage waits for a
    // readable one.
    if (options_.corruptBlock && *options_.corruptBlock == block && !blockCorrupted_ &&
        check.fault != FrameFault::AddressCharacters) {
        blockCorrupted_ = true;
        damaged = true;
    }
    record("frame " + printableAddress(frame) + (damaged ? " refused" : ""));
    if (damaged) {
        download_.refuseFrame(now); // "RESEND" once the line is quiet
        return;
    }
    const auto data = frameData(frame);
    // The copy has no range test of its own; it relies on checkFrame(), which was given
    // kFlashSize.
    std::copy(data.begin(), data.end(), flash_.begin() + check.address);
    ++blocksReceived_;
    changed();
    // The request for the next block leaves once the block is in the flash.
    blockWritten_ = now + options_.blockWrite;
}

void UnitModel::restartDownload(const std::string& address) {
    // Its application was erased when the download began: until a whole image is in, only the
    // boot loader runs, at the download's rate, and it takes the start command to begin again.
    if (!answersAt(address) || commandLost()) {
        return;
    }
    record("<" + address + "/CCC=" + std::string(kFlashCommand));
    replyAddress_ = address;
    std::fill(flash_.begin(), flash_.end(), std::uint8_t(0xFF));
    // A "SEND" still due for a block of the abandoned attempt must not follow the new "SEND
    // BLOCK".
    blockWritten_.reset();
    changed();
    reply("SEND BLOCK");
}

void UnitModel::handleUploadDone() {
    if (commandLost()) {
        return;
    }
    record("UPLOAD DONE");
    // Finishing makes the unit deaf while "RESETTING" is on its way; transmitted() then starts the
    // reset itself.
    phase_ = UnitPhase::Finishing;
    changed();
    reply("RESETTING", Transmission::After::Reset);
}

void UnitModel::finishReset() {
    // The new firmware starts at "0001" but still answers at the address held before,
    // until "SPA=" gives it one address again.
    std::vector<std::string> addresses{std::string(kResetAddress)};
    // A unit held at "0005" ends up with "0001" and "0005"; one already at "0001" keeps a single
    // entry.
    for (const auto& address : addresses_) {
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    }
    addresses_ = std::move(addresses);
    rate_ = options_.afterResetAtUploadRate ? uploadRate_ : options_.afterResetBaud;
    version_ = options_.newVersion;
    values_ = firmwareDefaults(options_);
    factoryMode_ = false;
    phase_ = UnitPhase::Normal;
    resetEnds_.reset();
    blockWritten_.reset();
    assembler_.clear();
    download_.clear();
    updateQuietTime();
    changed();
}

void UnitModel::reply(const std::string& body, Transmission::After after, int newRate) {
    Transmission t;
    t.bytes = ">" + replyAddress_ + "/" + body + "\r\n";
    if (options_.noise) {
        t.bytes += junk();
    }
    t.after = after;
    t.newRate = newRate;
    // "SEND BLOCK" does not match, so the request for the first block confirms nothing.
    if (body == "SEND") {
        t.confirmsBlock = blocksReceived_; // the request for the block after these
    }
    outbox_.push_back(std::move(t));
}

std::string UnitModel::junk() {
    // Both ends of the ranges are included, hence the minus one for the index. The generator is
    // seeded from noiseSeed, so a run can be repeated with the same junk.
    std::uniform_int_distribution<std::size_t> length(1, 6);
    std::uniform_int_distribution<std::size_t> pick(0, kJunkCharacters.size() - 1);
    std::string text;
    for (std::size_t n = length(noise_); n > 0; --n) {
        text += kJunkCharacters[pick(noise_)];
    }
    return text;
}

void UnitModel::updateQuietTime() {
    // The quiet time depends on the rate, so this must run after each change of rate_. At 9600
    // baud and ten bits a character, 20 characters last about 21 ms and the default minimum of 100
    // ms applies.
    const auto twentyCharacters = 20 * characterTime(rate_);
    download_.setQuietTime(std::max<Clock::duration>(
        std::chrono::duration_cast<Clock::duration>(twentyCharacters), options_.minFrameTimeout));
}

} // namespace sim
