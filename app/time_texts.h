#pragma once
// The run panel's two time texts: the expected upload time for an image's block count at a
// rate, and the time an upload took.
#include <QString>
#include <cstdint>
#include <functional>

// The value a 6-byte real holds for x: 40 significant bits, an exact half rounded away from 0.
double RoundToReal48(double x);

QString ExpectedTimeText(int32_t rate, int16_t blockCount);

// The time of day as a fraction of a day, from the system clock to the hundredth of a second.
double TimeOfDayNow();

// `now` reads the time of day (a fraction of a day); it is read twice, as the old routine did.
QString ElapsedTimeText(double uploadStartTime, const std::function<double()>& now = TimeOfDayNow);
