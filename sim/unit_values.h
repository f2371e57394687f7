// The configuration and factory values a unit holds at power-up and after a new
// firmware has started (its built-in defaults, which differ so a restore shows).
#pragma once

#include "unit_options.h"

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace sim {

struct UnitValues {
    std::map<std::string, std::string> config;
    std::map<std::string, std::string> factory; // keys EIDM, EIDS, EIDT, UIF, DIF, UBA, DBA
};

inline constexpr std::array<std::string_view, 17> kBuiltInMnemonics{
    "UFQ", "DFQ", "UAT", "DAT", "AMP", "UMU", "DMU", "CLD", "AFR",
    "LCS", "LCW", "LFL", "REF", "USA", "DSA", "CID", "XRF"};

inline constexpr std::array<std::string_view, 4> kFactoryMnemonics{"UIF", "DIF", "UBA", "DBA"};

inline constexpr std::size_t kCidLength = 24;

UnitValues powerUpValues(const UnitOptions& options);
UnitValues firmwareDefaults(const UnitOptions& options);

bool isMnemonic(std::string_view text); // three upper-case letters
bool isFactoryKey(std::string_view key);

} // namespace sim
