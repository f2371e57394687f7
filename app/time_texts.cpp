#include "app/time_texts.h"

#include "link/listed_rates.h"

#include <QLocale>
#include <QTime>
#include <cmath>
#include <cstdlib>

namespace {

// A 6-byte real: 40 significant bits and an exponent byte biased by 129 (0 meaning zero).
long double ToReal48(long double x) {
    if (x == 0 || !std::isfinite(x))
        return x;
    int exponent = 0;
    const long double fraction = std::frexp(x, &exponent); // 0.5 <= |fraction| < 1
    if (exponent + 128 <= 0)
        return 0; // below the smallest exponent byte
    // std::round takes an exact half away from zero, as the conversion to the real did.
    return std::ldexp(std::round(std::ldexp(fraction, 40)), exponent - 40);
}

// Expected minutes for 487 blocks at the rate, as the 6-byte real holds them.
long double TimeFactor(int32_t rate) {
    const ListedRate* listed = FindListedRate(rate);
    return ToReal48(listed ? listed->TimeFactor : UnlistedTimeFactor);
}

// `halves` / 2 in the general number format with two significant digits.
QString TwoDigitNumber(int halves) {
    const QString sign = halves < 0 ? QStringLiteral("-") : QString();
    long long tenths = std::llabs(halves) * 5LL; // the value exactly, in tenths
    if (tenths == 0)
        return QStringLiteral("0");
    int digits = 0;
    for (long long rest = tenths; rest > 0; rest /= 10)
        ++digits;
    if (digits > 2) {
        long long unit = 1;
        for (int i = 2; i < digits; ++i)
            unit *= 10;
        tenths = (tenths + unit / 2) / unit * unit; // a third digit of 5 or more rounds up
    }
    const QString point = QLocale::system().decimalPoint();
    if (tenths < 1000) { // below 100: plain decimal, the fraction digit only when not zero
        const long long fractionDigit = tenths % 10;
        QString text = sign + QString::number(tenths / 10);
        if (fractionDigit != 0)
            text += point + QString::number(fractionDigit);
        return text;
    }
    const QString whole = QString::number(tenths / 10);
    QString text = sign + whole.at(0);
    if (whole.at(1) != QLatin1Char('0'))
        text += point + whole.at(1);
    return text + QStringLiteral("E") + QString::number(whole.size() - 1);
}

} // namespace

double RoundToReal48(double x) {
    return double(ToReal48(x));
}

QString ExpectedTimeText(int32_t rate, int16_t blockCount) {
    const long double x = ToReal48(TimeFactor(rate) * blockCount / 487 * 2);
    const int16_t k = int16_t(std::nearbyint(x)); // an exact half goes to the even neighbour
    const QString number = TwoDigitNumber(k);
    const QString unit =
        number == QLatin1String("1") ? QStringLiteral(" minute") : QStringLiteral(" minutes");
    return QStringLiteral("Expected time for Upload is about ") + number + unit;
}

double TimeOfDayNow() {
    const QTime now = QTime::currentTime();
    const int hundredths = now.msec() / 10;
    return (now.hour() * 3600000.0 + now.minute() * 60000.0 + now.second() * 1000.0 +
            hundredths * 10.0) /
           86400000.0;
}

QString ElapsedTimeText(double uploadStartTime, const std::function<double()>& now) {
    const QString unavailable = QStringLiteral("Upload time was unavailable minutes");
    if (now() <= uploadStartTime) // equal, or midnight has passed since the start
        return unavailable;
    const long long ms = std::llround((now() - uploadStartTime) * 86400000.0);
    if (ms < 0)
        return unavailable;
    const long long hours = ms / 3600000;
    const long long minutes = ms / 60000 % 60;
    const long long seconds = ms / 1000 % 60;
    auto two = [](long long value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    if (hours == 0)
        return QStringLiteral("Upload time was %1:%2 minutes").arg(two(minutes), two(seconds));
    return QStringLiteral("Upload time was %1:%2:%3 hours")
        .arg(hours)
        .arg(two(minutes), two(seconds));
}
