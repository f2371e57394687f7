#include "unit_values.h"

#include <algorithm>

namespace sim {

namespace {

struct ValuePair {
    std::string_view key;
    std::string_view fieldValue; // as a unit in service holds it
    std::string_view defaultValue;
};

constexpr std::array<ValuePair, 17> kConfigValues{{
    {"UFQ", "451.2500", "450.0000"},
    {"DFQ", "461.2500", "460.0000"},
    {"UAT", "06", "00"},
    {"DAT", "04", "00"},
    {"AMP", "2", "0"},
    {"UMU", "1", "0"},
    {"DMU", "0", "1"},
    {"CLD", "15", "30"},
    {"AFR", "1", "0"},
    {"LCS", "3", "0"},
    {"LCW", "12", "10"},
    {"LFL", "2", "0"},
    {"REF", "E", "I"},
    {"USA", "0042", "0000"},
    {"DSA", "0043", "0000"},
    {"CID", "KOVI LINK NORTH RIDGE 07", "CID NOT SET 000000000000"},
    {"XRF", "1", "0"},
}};

constexpr std::array<ValuePair, 7> kFactoryValues{{
    {"EIDM", "MK3-4410", "MK3-0000"},
    {"EIDS", "SN123457", "SN000000"},
    {"EIDT", "T7-2021", "T0-0000"},
    {"UIF", "0.943", "1.000"},
    {"DIF", "0.951", "1.000"},
    {"UBA", "+03", "+00"},
    {"DBA", "-02", "+00"},
}};

// An old unit knows only the first two EID entries, and the first reads "X".
void makeOldEid(UnitValues& values) {
    values.factory["EIDM"].assign(1, 'X');
    values.factory.erase("EIDT");
}

UnitValues tableValues(bool field) {
    UnitValues values;
    for (const auto& entry : kConfigValues) {
        values.config.emplace(entry.key, field ? entry.fieldValue : entry.defaultValue);
    }
    for (const auto& entry : kFactoryValues) {
        values.factory.emplace(entry.key, field ? entry.fieldValue : entry.defaultValue);
    }
    return values;
}

// A value given on the command line may be the very default; the new firmware then starts
// at the value in service instead, so that a restore shows all the same.
template <std::size_t N>
void keepApart(std::map<std::string, std::string>& defaults,
               const std::map<std::string, std::string>& before,
               const std::array<ValuePair, N>& table) {
    for (const auto& entry : table) {
        const auto held = before.find(std::string(entry.key));
        auto& value = defaults[std::string(entry.key)];
        if (held != before.end() && value == held->second) {
            value = entry.fieldValue;
        }
    }
}

} // namespace

bool isMnemonic(std::string_view text) {
    return text.size() == 3 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool isFactoryKey(std::string_view key) {
    return std::any_of(kFactoryValues.begin(), kFactoryValues.end(),
                       [key](const ValuePair& entry) { return entry.key == key; });
}

UnitValues powerUpValues(const UnitOptions& options) {
    UnitValues values = tableValues(true);
    for (const auto& [key, value] : options.config) {
        values.config[key] = value;
    }
    for (const auto& [key, value] : options.factory) {
        values.factory[key] = value;
    }
    if (options.oldEid) {
        makeOldEid(values);
    }
    return values;
}

UnitValues firmwareDefaults(const UnitOptions& options) {
    const UnitValues before = powerUpValues(options);
    UnitValues values = tableValues(false);
    keepApart(values.config, before.config, kConfigValues);
    keepApart(values.factory, before.factory, kFactoryValues);
    // A mnemonic the unit was told of has no default of ours: the new firmware starts it
    // at "0", or "1" where the unit held "0", so that its restore can be seen.
    for (const auto& [key, value] : options.config) {
        if (std::none_of(kConfigValues.begin(), kConfigValues.end(),
                         [&name = key](const ValuePair& entry) { return entry.key == name; })) {
            values.config[key].assign(1, before.config.at(key) == "0" ? '1' : '0');
        }
    }
    if (options.oldEid) {
        makeOldEid(values);
    }
    return values;
}

} // namespace sim
