/*
 * Translates between line rates and their text codes and works out how long a character takes.
 * Both directions search one table, so a rate and its code cannot drift apart.
 */
#include "baud_rates.h"

#include <algorithm>
#include <charconv>

namespace sim {

namespace {

struct RateCode {
    int rate;
    std::string_view code;
};

constexpr std::array<RateCode, 7> kCodes{{{1200, "1200"},
                                          {2400, "2400"},
                                          {4800, "4800"},
                                          {9600, "9600"},
                                          {19200, "19K2"},
                                          {38400, "38K4"},
                                          {57600, "57K6"}}};

} // namespace

std::optional<int> rateFromCode(std::string_view code) {
    for (const auto& entry : kCodes) {
        if (entry.code == code) {
            return entry.rate;
        }
    }
    return std::nullopt;
}

std::string codeForRate(int rate) {
    for (const auto& entry : kCodes) {
        if (entry.rate == rate) {
            return std::string(entry.code);
        }
    }
    return {};
}

std::optional<int> parseRate(std::string_view text) {
    // Codes are tried first: 19K2 gives 19200 here, while 19200 matches no code and is parsed as a
    // number below.
    if (auto fromCode = rateFromCode(text)) {
        return fromCode;
    }
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: 9600x stops before the x and is refused.
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    if (std::find(kUnitRates.begin(), kUnitRates.end(), value) == kUnitRates.end()) {
        return std::nullopt;
    }
    return value;
}

std::chrono::nanoseconds characterTime(int rate) {
    if (rate <= 0) {
        return std::chrono::nanoseconds(0);
    }
    // Ten bit times per character: at 9600 this is 1,041,666 ns, the fraction cut off. The
    // dividend does not fit 32 bits, hence LL.
    return std::chrono::nanoseconds(10'000'000'000LL / rate);
}

} // namespace sim
