#include "options.h"

#include "baud_rates.h"
#include "unit_values.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace sim {

namespace {

using Handler = std::function<std::string(ProgramOptions&, const std::string&)>;

struct OptionSpec {
    std::string_view name;
    std::string_view valueName; // empty for a switch
    std::string_view help;
    Handler apply;
};

std::optional<int> positiveInteger(const std::string& text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 0) {
        return std::nullopt;
    }
    return value;
}

bool isFourDigits(const std::string& text) {
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::pair<std::string, std::string>> keyValue(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        return std::nullopt;
    }
    return std::make_pair(text.substr(0, equals), text.substr(equals + 1));
}

std::string rateError(const std::string& text) {
    return "not a rate of the unit: " + text + " (1200 ... 57600, or a code such as 19K2)";
}

const std::vector<OptionSpec>& optionTable() {
    static const std::vector<OptionSpec> table{
        {"--device", "DEV", "serve a real serial device instead of a new pseudo-terminal",
         [](ProgramOptions& o, const std::string& v) {
             o.device = v;
             return std::string();
         }},
        {"--link", "PATH", "also make a symbolic link PATH to the pseudo-terminal",
         [](ProgramOptions& o, const std::string& v) {
             o.linkPath = v;
             return std::string();
         }},
        {"--address", "AAAA", "the unit's bus address, four digits (0001)",
         [](ProgramOptions& o, const std::string& v) {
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
        {"--version", "V", "software version before an upload, four characters (2.05)",
         [](ProgramOptions& o, const std::string& v) {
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
                 o.unit.afterResetAtUploadRate = true;
                 return std::string();
             }
             const auto rate = parseRate(v);
             if (!rate) {
                 return rateError(v);
             }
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
             char* end = nullptr;
             const double seconds = std::strtod(v.c_str(), &end);
             if (v.empty() || end != v.c_str() + v.size() || !(seconds >= 0.0)) {
                 return "not a number of seconds: " + v;
             }
             o.unit.resetSeconds = seconds;
             return std::string();
         }},
        {"--config", "MNE=VALUE", "a configuration value at start, any mnemonic (may repeat)",
         [](ProgramOptions& o, const std::string& v) {
             const auto kv = keyValue(v);
             if (!kv || !isMnemonic(kv->first)) {
                 return "expected three upper-case letters, =, a value: " + v;
             }
             o.unit.config.push_back(*kv);
             return std::string();
         }},
        {"--factory", "KEY=VALUE", "a factory value at start: EIDM EIDS EIDT UIF DIF UBA DBA",
         [](ProgramOptions& o, const std::string& v) {
             const auto kv = keyValue(v);
             if (!kv || !isFactoryKey(kv->first)) {
                 return "expected EIDM, EIDS, EIDT, UIF, DIF, UBA or DBA, =, a value: " + v;
             }
             o.unit.factory.push_back(*kv);
             return std::string();
         }},
        {"--drop-every", "N", "no answer to every Nth command (it is lost)",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
             if (!n || *n == 0) {
                 return "expected a count above 0: " + v;
             }
             o.unit.dropEvery = *n;
             return std::string();
         }},
        {"--corrupt-block", "K", "the first reception of block K (load address / 128) is damaged",
         [](ProgramOptions& o, const std::string& v) {
             const auto n = positiveInteger(v);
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
             o.unit.minFrameTimeout = std::chrono::milliseconds(*n);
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
    };
    return table;
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != name.npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        if (name == "--help" || name == "-h") {
            parsed.options.help = true;
            continue;
        }
        const auto& table = optionTable();
        const auto spec = std::find_if(table.begin(), table.end(),
                                       [&name](const OptionSpec& s) { return s.name == name; });
        if (spec == table.end()) {
            parsed.error = "unknown option: " + args[i];
            return parsed;
        }
        std::string value;
        if (!spec->valueName.empty()) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                parsed.error = name + " needs " + std::string(spec->valueName);
                return parsed;
            }
        } else if (inlineValue) {
            parsed.error = name + " takes no value";
            return parsed;
        }
        parsed.error = spec->apply(parsed.options, value);
        if (!parsed.error.empty()) {
            return parsed;
        }
    }
    return parsed;
}

std::string usageText() {
    std::string text =
        "Usage: transceiver-sim [OPTION]...\n"
        "Behaves as a MERO/KOVI transceiver unit on a serial line. Without --device it\n"
        "creates a pseudo-terminal and prints the path of its slave as the first line.\n"
        "Ends on SIGTERM or SIGINT.\n\nOptions:\n";
    for (const auto& spec : optionTable()) {
        std::string left = "  " + std::string(spec.name);
        if (!spec.valueName.empty()) {
            left += " " + std::string(spec.valueName);
        }
        left.resize(std::max<std::size_t>(left.size() + 1, 32), ' ');
        text += left + std::string(spec.help) + "\n";
    }
    text += "  --help                        this text\n";
    return text;
}

} // namespace sim
