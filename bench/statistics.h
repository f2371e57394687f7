#pragma once
// The summary of one figure over several runs: its median and its spread (smallest, largest).
#include <QJsonObject>
#include <QList>

struct Spread {
    int Runs = 0;
    double Median = 0;
    double Min = 0;
    double Max = 0;
    // The spread as a share of the median: (Max - Min) / Median; 0 when the median is 0.
    double Relative() const { return Median != 0 ? (Max - Min) / Median : 0; }
    QJsonObject Json() const;
};

Spread Summarise(QList<double> values);
