/*
 * Builds the whole document as one string, with the layout written by hand. stateJson() appends
 * the top-level fields in a fixed order, and the helpers turn text, lists, maps and bench units
 * into finished JSON values. The indentation inside the helpers assumes that their value belongs
 * to a top-level field.
 */
#include "state_json.h"

#include "baud_rates.h"
#include "sha256.h"

#include <cstdio>

namespace sim {

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed; without the cast 0xE9 would be negative and fail the range tests
        // below in the wrong way.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(byte));
            out += escaped;
        }
    }
    out += '"';
    return out;
}

// indent applies to the items only; the closing bracket is fixed at the two spaces of a top-level
// field.
std::string stringArray(const std::vector<std::string>& items, const char* indent) {
    if (items.empty()) {
        return "[]";
    }
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        out += indent;
        out += quoted(items[i]);
    }
    out += "\n  ]";
    return out;
}

std::string stringMap(const std::map<std::string, std::string>& items) {
    if (items.empty()) {
        return "{}";
    }
    std::string out = "{";
    bool first = true;
    // The map iterates in key order, so equal contents give equal text.
    for (const auto& [key, value] : items) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        out += quoted(key) + ": " + quoted(value);
    }
    out += "\n  }";
    return out;
}

std::string benchArray(const std::vector<BenchUnit>& units) {
    if (units.empty()) {
        return "[]";
    }
    std::string out = "[";
    for (std::size_t i = 0; i < units.size(); ++i) {
        const BenchUnit& u = units[i];
        out += i == 0 ? "\n    {" : ",\n    {";
        out += "\"serial\": " + quoted(u.serial);
        out += ", \"version\": " + quoted(u.version);
        out += ", \"resets\": " + std::to_string(u.resets);
        // The std::string is needed because two character pointers cannot be added.
        out += std::string(", \"factory_mode\": ") + (u.factoryMode ? "true" : "false");
        out += ", \"config\": {";
        bool first = true;
        for (const auto& [key, value] : u.config) {
            out += first ? "" : ", ";
            first = false;
            out += quoted(key) + ": " + quoted(value);
        }
        out += "}}";
    }
    out += "\n  ]";
    return out;
}

} // namespace

std::string stateJson(const UnitSnapshot& s) {
    std::string out = "{\n";
    // value goes in as it is, so callers must pass finished JSON: text through quoted(), numbers
    // and booleans bare. last leaves out the comma and belongs to the final field alone, as JSON
    // allows no trailing comma.
    auto field = [&out](const char* key, const std::string& value, bool last = false) {
        out += "  \"";
        out += key;
        out += "\": ";
        out += value;
        out += last ? "\n" : ",\n";
    };
    field("addresses", stringArray(s.addresses, "    "));
    // Repeats the first entry of addresses, or is an empty string when there are none.
    field("address", quoted(s.addresses.empty() ? std::string() : s.addresses.front()));
    field("baud", std::to_string(s.baud));
    field("baud_code", quoted(codeForRate(s.baud)));
    field("version", quoted(s.version));
    field("factory_mode", s.factoryMode ? "true" : "false");
    field("phase", quoted(phaseName(s.phase)));
    field("resets", std::to_string(s.resets));
    field("config", stringMap(s.config));
    field("factory", stringMap(s.factory));
    field("blocks_received", std::to_string(s.blocksReceived));
    field("blocks_resent", std::to_string(s.blocksResent));
    field("commands_dropped", std::to_string(s.commandsDropped));
    field("commands", stringArray(s.commands, "    "));
    field("replies", std::to_string(s.replies));
    field("line", quoted(s.line));
    field("line_pulled", s.linePulled ? "true" : "false");
    field("replugs", std::to_string(s.replugs));
    field("unit_on", s.unitOn ? "true" : "false");
    field("bench", benchArray(s.bench));
    // Hashes the full flash on the calling thread, which makes this the costly field.
    field("flash_sha256", quoted(sha256Hex(s.flash)), true);
    out += "}\n";
    return out;
}

} // namespace sim
