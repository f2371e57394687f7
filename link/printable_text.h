#pragma once
// A text from a file as a message may show it: printable ASCII as it is, any other byte as
// \xNN, so that no control character or broken encoding reaches the screen or the terminal.
#include <QByteArray>
#include <QString>

inline QString PrintableText(const QByteArray& text) {
    QString shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f)
            shown += QLatin1Char(c);
        else
            shown +=
                QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, '0').toUpper();
    }
    return shown;
}
