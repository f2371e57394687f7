// The unit's line rates and their codes in the "SBR" command.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

inline constexpr std::array<int, 7> kUnitRates{1200, 2400, 4800, 9600, 19200, 38400, 57600};

// "1200", "2400", "4800", "9600", "19K2", "38K4", "57K6"; nullopt for anything else.
std::optional<int> rateFromCode(std::string_view code);

// The code of one of kUnitRates; empty for another rate.
std::string codeForRate(int rate);

// A rate given on the command line: the number ("19200") or the unit's code ("19K2").
std::optional<int> parseRate(std::string_view text);

// Time one character takes on the line: 8N1 is ten bits.
std::chrono::nanoseconds characterTime(int rate);

} // namespace sim
