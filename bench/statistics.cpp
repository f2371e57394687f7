/*
 * Reduces a figure's values to median, smallest and largest by sorting a copy; an even count
 * averages the middle two, so 1, 2, 4, 9 gives 3.
 */
#include "statistics.h"

#include <algorithm>

QJsonObject Spread::Json() const {
    return {{"median", Median}, {"min", Min}, {"max", Max}, {"runs", Runs}};
}

Spread Summarise(QList<double> values) {
    Spread s;
    s.Runs = int(values.size());
    if (values.isEmpty())
        return s;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    s.Median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.Min = values.front();
    s.Max = values.back();
    return s;
}
