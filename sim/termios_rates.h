// termios speed constants for the rates a line can run at.
#pragma once

#include <termios.h>

namespace sim {

int rateFromSpeed(speed_t speed); // 0 for a speed that is not a plain rate
speed_t speedFromRate(int rate);  // B0 for a rate termios has no constant for

// Raw 8N1, no flow control, receiver on, modem lines ignored.
void makeRawLine(termios& settings);

} // namespace sim
