/*
 * Translates between termios speed constants and plain rates by searching one table in either
 * direction, and puts a line's settings into raw mode.
 */
#include "termios_rates.h"

#include <array>

namespace sim {

namespace {

struct SpeedRate {
    speed_t speed;
    int rate;
};

// Pairs are needed because a speed constant need not equal its rate in number. The array size is
// fixed, so another rate means raising the 14 too.
constexpr std::array<SpeedRate, 14> kSpeeds{{{B50, 50},
                                             {B110, 110},
                                             {B300, 300},
                                             {B600, 600},
                                             {B1200, 1200},
                                             {B2400, 2400},
                                             {B4800, 4800},
                                             {B9600, 9600},
                                             {B19200, 19200},
                                             {B38400, 38400},
                                             {B57600, 57600},
                                             {B115200, 115200},
                                             {B230400, 230400},
                                             {B460800, 460800}}};

} // namespace

int rateFromSpeed(speed_t speed) {
    for (const auto& entry : kSpeeds) {
        if (entry.speed == speed) {
            return entry.rate;
        }
    }
    return 0;
}

speed_t speedFromRate(int rate) {
    for (const auto& entry : kSpeeds) {
        if (entry.rate == rate) {
            return entry.speed;
        }
    }
    return B0;
}

void makeRawLine(termios& settings) {
    cfmakeraw(&settings);
    // cfmakeraw() does not reset stop bits or hardware flow control, so earlier settings would
    // survive without this. CSIZE is a mask and is cleared before CS8 is set.
    settings.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CSIZE | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // With both at zero, a read returns at once with whatever has arrived, even nothing.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

} // namespace sim
