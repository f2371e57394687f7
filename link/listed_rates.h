#pragma once
// The seven rates an upload can run at, in the order of the comms dialog's rate box (the
// BaudIndex 0 to 6): the rate, the unit's code for it, the reply timeout at it, and the minutes
// that 487 blocks are expected to take at it. The engine, the time texts, the dialog and the
// benchmark all read this one table.
#include <array>
#include <cstdint>

struct ListedRate {
    int32_t Rate;
    const char* Code;       // as "SBR=" sends it
    int16_t ReplyTicks;     // ticks of 50 ms before a wait at this rate times out
    long double TimeFactor; // expected minutes for 487 blocks
};

inline constexpr std::array<ListedRate, 7> ListedRates{{
    {1200, "1200", 96, 10.0L},
    {2400, "2400", 64, 4.0L},
    {4800, "4800", 50, 2.2L},
    {9600, "9600", 38, 1.7L},
    {19200, "19K2", 28, 1.0L},
    {38400, "38K4", 20, 1.0L},
    {57600, "57K6", 14, 0.55L},
}};

// For a rate that is none of the seven.
inline constexpr int16_t UnlistedReplyTicks = 38;
inline constexpr long double UnlistedTimeFactor = 2.0L;

// The entry of a rate, told apart by its hundreds as the old tables did; nullptr for a rate
// that is not listed.
inline constexpr const ListedRate* FindListedRate(int32_t rate) {
    for (const ListedRate& listed : ListedRates)
        if (listed.Rate / 100 == rate / 100)
            return &listed;
    return nullptr;
}
