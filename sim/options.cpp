/*
 * Turns the command line into ProgramOptions and builds the help and version texts. One table
 * holds the name, value name, help and handler of the options; parseOptions looks each argument up
 * in it and calls the handler, and usageText walks the same table, so an entry added there is both
 * understood and listed. A handler stores its value and returns an empty string, or returns an
 * error text, which ends the parsing. What depends on several options together is settled after
 * the last argument, so their order on the command line does not matter. Nothing is printed here:
 * the caller gets strings.
 */
#include "options.h"

#include "baud_rates.h"
#include "unit_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace sim {

namespace {

using Handler = std::function<std::string(ProgramOptions&, const std::string&)>;

// The views own no text, so an entry must be made from string literals or other text that lives as
// long as the table. apply gets the options and the value, an empty one for a switch, and returns
// an empty string on success or the error to show.
struct OptionSpec {
    std::string_view name;
    std::string_view valueName; // empty for a switch
    std::string_view help;
    Handler apply;
};

// Accepts 0 despite the name, so a handler that needs a count above 0 tests for that itself.
// Returns nullopt for anything else that is not a whole decimal int.
std::optional<int> positiveInteger(const std::string& text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars reports an empty text and one beyond int, such as 3000000000, through ec. It
    // stops without an error at the first character that is no digit, so the ptr test is what
    // refuses 12x.
    if (ec != std::errc() || ptr != end || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Compares with '0' and '9' directly, so the answer depends neither on the locale nor on the sign
// of char.
bool isFourDigits(const std::string& text) {
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits at the first equals sign, so a value may hold more of them: UIF=A=B gives UIF and A=B.
// The key and the value may come out empty; the handlers judge the key and take the value as it
// is.
std::optional<std::pair<std::string, std::string>> keyValue(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        return std::nullopt;
    }
    return std::make_pair(text.substr(0, equals), text.substr(equals + 1));
}

// A number of seconds, 0 or more, fractional or not.
std::optional<double> seconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod takes nothing from an empty text and leaves end at its start, which is also its end,
    // so without the first test an empty text would count as 0. The comparison is written as a
    // negation so that NaN, for which it is false, is refused along with negative numbers.
    if (text.empty() || end != text.c_str() + text.size() || !(value >= 0.0)) {
        return std::nullopt;
    }
    return value;
}

std::string secondsError(const std::string& text) {
    return "not a number of seconds: " + text;
}

std::string rateError(const std::string& text) {
    return "not a rate of the unit: " + text + " (1200 ... 57600, or a code such as 19K2)";
}

const std::vector<OptionSpec>& optionTable() {
    // Built at the first call and shared by later ones, so the reference stays good for the rest
    // of the program. The order of the entries is their order in the help. --help and --version
    // are not in it: parseOptions takes them before it searches here.
    static const std::vector<OptionSpec> table{
        {"--device", "DEV", "serve a real serial device instead of a new pseudo-terminal",
         [](ProgramOptions& o, const std::string& v) {
             // As with the other options that hold one value, a second use replaces the first. An
             // empty device stands for a pseudo-terminal, here and in main, so --device= with
             // nothing after it is the same as leaving the option out.
             o.device = v;
             return std::string();
         }},
        {"--link", "PATH", "also make a symbolic link PATH to the pseudo-terminal",
         [](ProgramOptions& o, const std::string& v) {
             o.linkPath = v;
             return std::string();
         }},
        {"--adapter-link", "PATH",
         "also a symbolic link PATH that names the line's adapter, as /dev/serial/by-id does: "
         "it follows the line when the line comes back under another name",
         [](ProgramOptions& o, const std::string& v) {
             o.adapterLinkPath = v;
             return std::string();
         }},
        {"--address", "AAAA", "the unit's bus address, four digits (0001)",
         [](ProgramOptions& o, const std::string& v) {
             // 0000 has four digits but is no address of one unit: commands sent to it are meant
             // for the whole bus.
             if (!isFourDigits(v) || v == "0000") {
                 return "not a unit address: " + v;
             }
             o.unit.address = v;
             return std::string();
         }},
        {"--baud", "RATE", "the unit's rate at start (9600)",
         [](ProgramOptions& o, const std::string& v) {
             const auto rate = parseRate(v);
             if (!rate) {
                 return rateError(v);
             }
             o.unit.baud = *rate;
             return std::string();
         }},
        {"--unit-version", "V", "software version before an upload, four characters (2.05)",
         [](ProgramOptions& o, const std::string& v) {
             // The length is fixed because the version is read by position in the RET? reply:
             // >0001/RET= takes positions 1 to 10, MERO-KOVI CTRL 11 to 24, two blanks 25 and 26,
             // and the version 27 to 30. A shorter or longer one would not fill just those four.
             if (v.size() != 4) {
                 return "a version has four characters: " + v;
             }
             o.unit.version = v;
             return std::string();
         }},
        {"--new-version", "V", "software version after an upload (2.07)",
         [](ProgramOptions& o, const std::string& v) {
             if (v.size() != 4) {
                 return "a version has four characters: " + v;
             }
             o.unit.newVersion = v;
             return std::string();
         }},
        {"--after-reset-baud", "RATE|upload",
         "rate after the reset (9600); upload: the rate of the download",
         [](ProgramOptions& o, const std::string& v) {
             if (v == "upload") {
                 // The flag is kept apart from the rate because the rate of the download is not
                 // known while options are read.
                 o.unit.afterResetAtUploadRate = true;
                 return std::string();
             }
             const auto rate = parseRate(v);
             if (!rate) {
                 return rateError(v);
             }
             // Cleared so that the last use wins: after upload and then 9600, the unit is to come
             // back at 9600 and not at the download's rate.
             o.unit.afterResetAtUploadRate = false;
             o.unit.afterResetBaud = *rate;
             return std::string();
         }},
        {"--refuse-rate", "RATE", "answer SBR= to this rate with SBR? (may repeat)",
         [](ProgramOptions& o, const std::string& v) {
             const auto rate = parseRate(v);
             if (!rate) {
                 return rateError(v);
             }
             // Adds to the rates refused so far, where most other options replace the earlier
             // value.
             o.unit.refusedRates.insert(*rate);
             return std::string();
         }},
        {"--old-eid", "", "an old unit: EID?M gives X, there is no EID T",
         [](ProgramOptions& o, const std::string&) {
             o.unit.oldEid = true;
             return std::string();
         }},
        {"--reset-seconds", "S", "silence after RESETTING, may be 0 or fractional (2)",
         [](ProgramOptions& o, const std::string& v) {
             const auto s = seconds(v);
             if (!s) {
                 return secondsError(v);
             }
             o.unit.resetSeconds = *s;
             return std::string();
         }},
        {"--config", "MNE=VALUE", "a configuration value at start, any mnemonic (may repeat)",
         [](ProgramOptions& o, const std::string& v) {
             const auto kv = keyValue(v);
             // The test of kv must come first, as there is no key to look at when the text has no
             // equals sign. Only the form of the mnemonic is checked, so a value for one the unit
             // does not otherwise use gets through.
             if (!kv || !isMnemonic(kv->first)) {
                 return "expected three upper-case letters, =, a value: " + v;
             }
             // Kept as a list in command-line order, so the same mnemonic given twice is handed on
             // twice.
             o.unit.config.push_back(*kv);
             return std::string();
         }},
        {"--factory", "KEY=VALUE", "a factory value at start: EIDM EIDS EIDT UIF DIF UBA DBA",
         [](ProgramOptions& o, const std::string& v) {
             const auto kv = keyValue(v);
             // Unlike --config, which takes any mnemonic, this accepts only keys that isFactoryKey
             // knows; a new key has to be added there and in the two texts of this entry.
             if (!kv || !isFactoryKey(kv->first)) {
                 return "expected EIDM, EIDS, EIDT, UIF, DIF, UBA or DBA, =, a value: " + v;
             }
             o.unit.factory.push_back(*kv);
             return std::string();
         }},
        {"--drop-every", "N",
         "every Nth command or frame is lost: neither carried out nor answered",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             // 0 is refused because there is no such thing as every 0th command.
             if (!n || *n == 0) {
                 return "expected a count above 0: " + v;
             }
             o.unit.dropEvery = *n;
             return std::string();
         }},
        {"--corrupt-block", "K", "the first reception of block K (load address / 128) is damaged",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             // 0 is valid here, since blocks are numbered from load address 0: address 256 is
             // block 2, as 256 / 128 = 2.
             if (!n) {
                 return "expected a block number: " + v;
             }
             o.unit.corruptBlock = *n;
             return std::string();
         }},
        {"--refuse-factory", "N", "answer the first N factory settings with #",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             if (!n) {
                 return "expected a count: " + v;
             }
             o.unit.refuseFactory = *n;
             return std::string();
         }},
        {"--ignore", "MNEMONIC[:K,...]",
         "hear the commands of this mnemonic but neither carry them out nor answer them: all, "
         "or the Kth ones among its commands since power-up (may repeat)",
         [](ProgramOptions& o, const std::string& v) {
             // Without a colon find gives npos and substr takes the whole text, so the loop below
             // does not run and the set stays empty, which stands for all commands of the
             // mnemonic.
             const std::string mnemonic = v.substr(0, v.find(':'));
             if (!isMnemonic(mnemonic)) {
                 return "expected three upper-case letters: " + v;
             }
             std::set<int> which;
             // at stands on the separator before the next number, first the colon and then each
             // comma. For SBR:1,3 it is 3, the number is read from 4 up to the comma at 5, at
             // becomes 5, 3 is read from 6, and at 7, the length, the loop ends.
             std::size_t at = mnemonic.size();
             while (at < v.size()) {
                 const std::size_t end = std::min(v.find(',', at + 1), v.size());
                 const auto k = positiveInteger(v.substr(at + 1, end - at - 1));
                 // An empty piece is no number either, so SBR: and SBR:1,,3 are refused instead of
                 // being read as all commands. The numbers may come in any order, and one given
                 // twice counts once, as which is a set.
                 if (!k || *k == 0) {
                     return "expected command numbers above 0 after the colon: " + v;
                 }
                 which.insert(*k);
                 at = end;
             }
             // Assigned, not merged: a second --ignore for the same mnemonic replaces its numbers,
             // while other mnemonics keep theirs. To ignore the 1st and 3rd, give both in one
             // option.
             o.unit.ignored[mnemonic] = which;
             return std::string();
         }},
        {"--noise", "", "junk characters after each reply",
         [](ProgramOptions& o, const std::string&) {
             o.unit.noise = true;
             return std::string();
         }},
        {"--noise-seed", "N", "seed of the junk characters (1)",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             if (!n) {
                 return "expected a number: " + v;
             }
             // The cast cannot change the number, as positiveInteger lets no negative one through.
             o.unit.noiseSeed = unsigned(*n);
             return std::string();
         }},
        {"--silent", "", "never answer",
         [](ProgramOptions& o, const std::string&) {
             o.unit.silent = true;
             return std::string();
         }},
        {"--frame-timeout-ms", "MS", "shortest quiet time that ends a cut frame (100)",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             if (!n) {
                 return "expected milliseconds: " + v;
             }
             // 0 is accepted. This is a lower limit only: the 20 characters of quiet at 10 bits
             // each last about 167 ms at 1200 baud, longer than the default of 100, but about 21
             // ms at 9600, where the limit decides.
             o.unit.minFrameTimeout = std::chrono::milliseconds(*n);
             return std::string();
         }},
        {"--block-write-ms", "MS",
         "time the unit takes to write a received block before it asks for the next (2)",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             if (!n) {
                 return "expected milliseconds: " + v;
             }
             // Also accepts 0, for a unit that asks for the next block without a writing time.
             o.unit.blockWrite = std::chrono::milliseconds(*n);
             return std::string();
         }},
        {"--no-pacing", "", "send and take characters at once instead of at the line's pace",
         [](ProgramOptions& o, const std::string&) {
             o.serve.pacing = false;
             return std::string();
         }},
        {"--state", "FILE", "JSON of the unit's state, rewritten after every change",
         [](ProgramOptions& o, const std::string& v) {
             o.serve.statePath = v;
             return std::string();
         }},
        {"--flash-out", "FILE", "the 128 KiB flash, written at each reset and at exit",
         [](ProgramOptions& o, const std::string& v) {
             o.serve.flashOutPath = v;
             return std::string();
         }},
        {"--log", "FILE", "every byte received and sent, with time and rates",
         [](ProgramOptions& o, const std::string& v) {
             o.serve.logPath = v;
             return std::string();
         }},
        {"--replug-after-reply", "K",
         "when the unit's Kth reply of any kind (counted from 1 over the whole run) has left, "
         "its line vanishes as a pulled USB adapter's does, and comes back after "
         "--replug-seconds",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             // Replies are counted from 1, so 0 would name none.
             if (!n || *n == 0) {
                 return "expected a reply number above 0: " + v;
             }
             o.serve.replug.afterReply = *n;
             return std::string();
         }},
        {"--replug-after-block", "N",
         "the same when the reply to the Nth download block received (the request for the "
         "next block) has left",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             if (!n || *n == 0) {
                 return "expected a block count above 0: " + v;
             }
             // Separate from afterReply, so both may be given and the line is then pulled once for
             // each.
             o.serve.replug.afterBlock = *n;
             return std::string();
         }},
        {"--replug-link", "PATH",
         "a pulled line comes back under PATH instead of --link, once no line is there: "
         "adapters behind a USB hub that dropped out come back under each other's names",
         [](ProgramOptions& o, const std::string& v) {
             o.replugLinkPath = v;
             return std::string();
         }},
        {"--replug-seconds", "S", "how long a pulled line stays out, may be fractional (5)",
         [](ProgramOptions& o, const std::string& v) {
             const auto s = seconds(v);
             if (!s) {
                 return secondsError(v);
             }
             // Also used for the bench: parseOptions copies it to bench.seconds after the last
             // argument.
             o.serve.replug.seconds = *s;
             return std::string();
         }},
        {"--next-unit", "SERIAL",
         "after a unit's run (the PC has talked to it, then kept its port closed for "
         "--swap-after-close-ms) the unit is taken off and --replug-seconds later the unit with "
         "the factory serial SERIAL is put on (may repeat, in turn): a new one of the same make "
         "with a CID and values of its own, or, for a serial that has been on before, that unit "
         "as it was left. Its line vanishes meanwhile, as a pulled adapter's does",
         [](ProgramOptions& o, const std::string& v) {
             // The limit counts characters only; which characters they are is not checked.
             if (v.empty() || v.size() > 8) {
                 return "expected a factory serial of 1 to 8 characters: " + v;
             }
             // The list keeps the order of the command line and its duplicates. Both matter: A, B,
             // A means that A is put on, then B, then A again as it was left, so this must not
             // become a set.
             o.serve.bench.nextSerials.push_back(v);
             return std::string();
         }},
        {"--swap-in-place", "",
         "with --next-unit, the adapter stays on the bench: the line stays while no unit is on "
         "it, and what the PC sends meanwhile is lost",
         [](ProgramOptions& o, const std::string&) {
             o.serve.bench.inPlace = true;
             return std::string();
         }},
        {"--swap-after-close-ms", "MS",
         "how long the PC's port must stay closed after a run for the unit to be taken off "
         "(300)",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             // With 0 a port closed and opened again at once, as for a change of rate, could not
             // be told from the end of a run.
             if (!n || *n == 0) {
                 return "expected a number of milliseconds above 0: " + v;
             }
             o.serve.bench.letGo = std::chrono::milliseconds(*n);
             return std::string();
         }},
    };
    return table;
}

// What the unit does where a unit's own documentation would decide; the tool relies on none
// of it beyond the reply positions and texts it awaits.
// Sized by its entries, so that a rule added is never one too many for the array.
constexpr auto kBehaviour = std::to_array<std::string_view>({
    "Replies are \">\", the address the command was sent to, \"/\", the mnemonic, a status "
    "character and the value, then CR LF: \"=\" with a value, \"?\" for a command it does "
    "not understand, \"#\" for one it refuses.",
    "\"RET?\" is answered with \"RET=MERO-KOVI CTRL\", two blanks and the version, which so "
    "stands at positions 27 to 30 of the reply; \"RET=\" is refused.",
    "\"SPA=\" sent to 0000 gives every unit on the bus the address, whatever its own, and is "
    "not answered: several units answering at once would garble each other.",
    "A set is answered with what was set. Configuration values may be set at any time, CID "
    "only with exactly 24 characters; factory values (EID with M, S or T, UIF, DIF, UBA, DBA) "
    "only in factory mode (\"FAC=E \"), otherwise \"#\".",
    "The flash download needs factory mode (\"CCC#\" otherwise). A frame needs five "
    "upper-case hexadecimal address characters giving a block start within 128 KiB, and its "
    "checksum; a bad frame, or one that stops half-way, is answered \"RESEND\" once the line "
    "has been quiet for 20 characters (at least --frame-timeout-ms).",
    "The download erases the flash first, so a unit whose download is cut off has no firmware "
    "left and runs only its boot loader, in the download, at the download's rate, for as long "
    "as it takes: a command it hears is a frame cut short (\"RESEND\"), except the start "
    "command \"CCC=ENTER FLASH DOWNLOAD PROCEDURE\" to its address, which erases the flash "
    "again and asks for the first block (\"SEND BLOCK\"). A power cycle would bring it back "
    "to the same.",
    "After \"RESETTING\" the unit hears nothing for --reset-seconds, then runs the new "
    "version at 0001 and also at the address it had, until an \"SPA=\" gives it one address "
    "again. Its configuration and factory values are the new firmware's defaults, which differ "
    "from those before; factory mode is off.",
    "While the PC's port runs at another rate than the unit's, the unit takes nothing of what "
    "it receives, and what it sends arrives garbled. On a --device line the wire does that.",
    "Characters take 10 bit times at the rate both ways, so an upload lasts as long as with a "
    "unit (unless --no-pacing).",
    "A good frame is taken once its last character has crossed the line; the unit then "
    "writes it into its flash for --block-write-ms before its \"SEND\" for the next one "
    "leaves, so that no PC is measured against a unit that answers sooner than one could.",
    "A command is \"<\" to CR; \"<\" drops an unfinished one, and one longer than 255 "
    "characters with its CR is dropped whole.",
    "What --drop-every counts: commands at the unit's address, \"SPA=\" to 0000, download frames "
    "and \"UPLOAD DONE\"; a lost one is neither carried out nor answered.",
    "A pulled line (--replug-after-reply, --replug-after-block): from the moment the chosen "
    "reply has left, nothing the PC sends reaches the unit; 0.2 s later, time for the PC to "
    "take the reply, the pseudo-terminal closes, so that the PC's open port fails as at a "
    "pulled adapter, and the --link goes. --replug-seconds later the line is back at the same "
    "link on a new pseudo-terminal, with the unit as it was: in its download, factory mode, "
    "values and rate kept. Each option pulls the line once; one that falls due while the line "
    "is out is spent on that absence. Standard error says when the line goes and comes back, "
    "the state file has \"line\", \"line_pulled\", \"replugs\" and the count of "
    "\"replies\". Not with --device: a real adapter is pulled by hand.",
    "A bench (--next-unit): the unit's run is over when the PC has had replies from it and then "
    "keeps its port closed for --swap-after-close-ms; a port closed and opened again at once, as "
    "for a change of rate, is not the end of a run. Standard error says when a unit is taken off "
    "and put on; the state file shows the unit on the line (or the last one, while \"unit_on\" "
    "is false) and, under \"bench\", every unit that has been on, with its serial, version, "
    "resets, factory mode and configuration.",
});

// The two widths belong together: help beside an option gets 79 - 34 = 45 characters a line. If
// kHelpColumn grows, the help takes more lines; if it shrinks, more option names need a line of
// their own.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kHelpColumn = 34;

// text broken into lines of at most kHelpWidth characters, the first after first, the
// others after rest. No line but the first begins with a word such as --link: help2man, which
// makes the manual page from this text, would take it for an option of its own.
std::string wrapped(std::string_view text, const std::string& first, const std::string& rest) {
    std::string out;
    std::string line = first;
    // npos means that the line has no word yet. Then neither a break nor a blank is made, so a
    // word longer than the width gets a line to itself, uncut, and the loop still moves on.
    std::size_t lastWord = std::string::npos; // where the line's last word begins
    while (!text.empty()) {
        const auto end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        // The min matters at the last word, where end + 1 would be one past the text, which
        // remove_prefix does not allow.
        text.remove_prefix(std::min(end + 1, text.size()));
        // The 1 is the blank before the word: on a line of 70 characters a word of 8 still fits,
        // making 79, and one of 9 goes to the next line.
        if (lastWord != std::string::npos && line.size() + 1 + word.size() > kHelpWidth) {
            std::string carried;
            // True when the last word is also the only one on its line. Carrying it down would
            // leave an empty line behind, so nothing is carried then. Both sizes are compared
            // because the line may be the first one or a later one.
            const bool atStart = lastWord == first.size() || lastWord == rest.size();
            if (word.rfind('-', 0) == 0 && !atStart) {
                // The last word goes down together with the option name. When --link does not fit
                // after "goes with", the line ends at "goes" and the next one begins "with
                // --link". The resize also drops the blank before the carried word.
                carried = line.substr(lastWord);
                line.resize(lastWord - 1);
            }
            out += line + "\n";
            line = rest + carried;
            // A carried word starts right after rest and counts as the line's last word, so the
            // blank below is put between it and the next word.
            lastWord = carried.empty() ? std::string::npos : rest.size();
        }
        if (lastWord != std::string::npos) {
            line += ' ';
        }
        lastWord = line.size();
        line += word;
    }
    // The line being filled is added here, as the loop writes one out only when the next word does
    // not fit. The result therefore ends with a line break, even for an empty text.
    return out + line + "\n";
}

std::string helpEntry(std::string left, std::string_view help) {
    // The 1 keeps at least one blank between option and help: a left part of 33 characters still
    // shares its line, one of 34 stands alone with the help starting below it.
    if (left.size() + 1 > kHelpColumn) {
        return left + "\n" +
               wrapped(help, std::string(kHelpColumn, ' '), std::string(kHelpColumn, ' '));
    }
    // Pads up to the column, so "  --device DEV" with its 14 characters gets 20 blanks. first and
    // rest are then equally long, and the help lines up.
    left.resize(kHelpColumn, ' ');
    return wrapped(help, left, std::string(kHelpColumn, ' '));
}

} // namespace

// Stops at the first error and returns what has been read up to then, so the caller must look at
// error before it uses options. args is without the program's name.
ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only names with two dashes are split, and at the first equals sign: --config=CID=X gives
        // --config and CID=X, which keyValue then splits again. For the form with a blank,
        // --config CID=X, inlineValue stays empty and the value is fetched below.
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != name.npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        if (name == "--help" || name == "-h") {
            // Parsing goes on, so an error further along is still found and is reported instead of
            // the help.
            parsed.options.help = true;
            continue;
        }
        if (name == "--version") {
            // It once set the unit's version: a command line of that time is told the new name
            // instead of being taken for something else.
            const bool valueGiven =
                inlineValue || (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0);
            // Only a following argument without a dash counts as a value: --version 2.05 and
            // --version=2.05 are refused, while --version --help is two options.
            if (valueGiven) {
                parsed.error = "--version takes no value; the unit's software version is set "
                               "with --unit-version V";
                return parsed;
            }
            parsed.options.version = true;
            continue;
        }
        const auto& table = optionTable();
        const auto option = std::find_if(table.begin(), table.end(),
                                         [&name](const OptionSpec& s) { return s.name == name; });
        if (option == table.end()) {
            parsed.error = "unknown option: " + args[i];
            return parsed;
        }
        std::string value;
        if (!option->valueName.empty()) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                // Taken as it is, even when it begins with a dash, and stepped over so that the
                // loop does not read it as an option.
                value = args[++i];
            } else {
                parsed.error = name + " needs " + std::string(option->valueName);
                return parsed;
            }
        } else if (inlineValue) {
            parsed.error = name + " takes no value";
            return parsed;
        }
        parsed.error = option->apply(parsed.options, value);
        if (!parsed.error.empty()) {
            return parsed;
        }
    }
    // Done after the loop so that --replug-seconds counts for the bench wherever it stands. Set
    // earlier, --next-unit followed by --replug-seconds 1 would keep the old time.
    parsed.options.serve.bench.seconds = parsed.options.serve.replug.seconds;
    // These checks need the final device, which may be given after the options it does not go
    // with. The link paths are checked against it in main.
    if (!parsed.options.device.empty() && parsed.options.serve.bench.wanted()) {
        parsed.error = "--next-unit goes with a pseudo-terminal only: on a real line the "
                       "simulator cannot tell when the PC has let go of its port";
    }
    if (!parsed.options.device.empty() && parsed.options.serve.replug.wanted()) {
        parsed.error = "--replug-after-reply and --replug-after-block go with a pseudo-terminal "
                       "only: the simulator cannot pull a real adapter";
    }
    return parsed;
}

std::string versionText() {
    // The macro must expand to text that a std::string can take, such as a string literal.
    // Starting from a std::string is what makes the plus signs join text.
    return std::string("transceiver-sim ") + TRANSCEIVER_SIM_VERSION + "\n";
}

std::string usageText() {
    // Broken into lines by hand, as this part does not go through wrapped: after a change, keep
    // the lines within kHelpWidth.
    std::string text =
        "Usage: transceiver-sim [OPTION]...\n"
        "Behaves as a MERO/KOVI transceiver unit on a serial line. Without --device it\n"
        "creates a pseudo-terminal and prints the path of its slave as the first line;\n"
        "with --device it prints the device. Ends on SIGTERM or SIGINT, writing its\n"
        "files a last time and removing its link.\n\nOptions:\n";
    for (const auto& option : optionTable()) {
        std::string left = "  ";
        left += option.name;
        // Must stay the same test as in parseOptions, where an empty value name also means a
        // switch, or the help would show another form than the parser takes.
        if (!option.valueName.empty()) {
            left += ' ';
            left += option.valueName;
        }
        text += helpEntry(left, option.help);
    }
    // Added by hand because these two are not in the table; any other option handled outside it
    // needs a line here too.
    text += helpEntry("  --version", "show the program's version");
    text += helpEntry("  --help", "this text");
    // Paragraphs of their own, as help2man keeps them in the manual page.
    text += "\nHow the unit behaves:\n";
    for (std::size_t i = 0; i < kBehaviour.size(); ++i) {
        if (i > 0) {
            // wrapped has already ended the paragraph's last line, so this one line break makes an
            // empty line between paragraphs, and none before the first or after the last.
            text += '\n';
        }
        text += wrapped(kBehaviour[i], "  ", "  ");
    }
    return text;
}

} // namespace sim
