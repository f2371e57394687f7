#pragma once
// The stretch of an end-to-end run up to START UPLOAD, and what an upload left in the unit, told
// in words for a failing test.
#include "e2e/e2e_bench.h"
#include "support/hex_image.h"

#include <QFile>
#include <QJsonObject>
#include <QStringList>

namespace UploadRun {

inline constexpr int LimitMs = 300000;
inline const QString ImageName = QStringLiteral("UNIT.H86");

// The lines of a capture log (or any CR LF text file); none when it cannot be read.
inline QStringList CaptureLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

// Writes `image` into the working directory, then Start, the comms dialog at `baud`, "Use
// address above" and the file chooser, until the run panel offers START UPLOAD.
inline bool ReadyToUpload(E2eBench& bench, const HexImage::Layout& image, int baud) {
    WindowDriver& w = *bench.Window;
    if (!HexImage::WriteFile(bench.Path(ImageName), image)) {
        w.Failure = QStringLiteral("the image could not be written");
        return false;
    }
    return w.StartToAddressPanel(1, baud) && w.UseAddressAbove() && w.ChooseFile(ImageName);
}

// Empty when the flash holds what `expected` holds, else where it first differs.
inline QString FlashDifference(const QByteArray& got, const QByteArray& expected) {
    if (got.size() != expected.size())
        return QStringLiteral("%1 bytes instead of %2").arg(got.size()).arg(expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return QStringLiteral("byte 0x%1 is %2, not %3")
                .arg(i, 5, 16, QChar('0'))
                .arg(quint8(got[i]), 2, 16, QChar('0'))
                .arg(quint8(expected[i]), 2, 16, QChar('0'));
    return {};
}

// Every value of `key` ("config", "factory") that is not back as it was, such as "UAT 06 -> 01".
inline QStringList ValuesNotBack(const QJsonObject& before, const QJsonObject& after,
                                 const char* key) {
    const QJsonObject was = before.value(QLatin1String(key)).toObject();
    const QJsonObject is = after.value(QLatin1String(key)).toObject();
    QStringList changed;
    for (auto value = was.begin(); value != was.end(); ++value)
        if (is.value(value.key()) != value.value())
            changed << QStringLiteral("%1 %2 -> %3")
                           .arg(value.key(), value.value().toString(),
                                is.value(value.key()).toString(QStringLiteral("(none)")));
    for (auto value = is.begin(); value != is.end(); ++value)
        if (!was.contains(value.key()))
            changed << QStringLiteral("%1 new: %2").arg(value.key(), value.value().toString());
    return changed;
}

// Empty when the unit's flash holds `image` and every configuration and factory value is back as
// it was `before`; otherwise what is not.
inline QString WhatTheUnitLacks(const QByteArray& flash, const HexImage::Layout& image,
                                const QJsonObject& before, const QJsonObject& after) {
    const QString difference = FlashDifference(flash, HexImage::Flash(image));
    if (!difference.isEmpty())
        return QStringLiteral("flash: ") + difference;
    const QStringList lost =
        ValuesNotBack(before, after, "config") + ValuesNotBack(before, after, "factory");
    return lost.isEmpty() ? QString() : QStringLiteral("not restored: ") + lost.join(", ");
}

} // namespace UploadRun
