/*
 * Looks up one key by reading the file anew at each call, so a changed setting counts from the
 * next call.
 */
#include "app/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A settings file is a few short lines; more than this is not looked at.
constexpr qint64 ReadLimit = qint64{1024} * 1024;
} // namespace

SettingEntry ReadSetting(const QString& folder, const QString& key) {
    SettingEntry entry;
    const QString name = QDir(folder).filePath(QLatin1String(SettingsFileName));
    if (!QFileInfo::exists(name))
        return entry;
    QFile file(name);
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        entry.Problem = QStringLiteral("cannot read %1: %2")
                            .arg(QDir::toNativeSeparators(name), file.errorString().isEmpty()
                                                                     ? QStringLiteral("not a file")
                                                                     : file.errorString());
        return entry;
    }
    const QString content = QString::fromUtf8(file.read(ReadLimit));
    for (QString line : content.split(QLatin1Char('\n'))) {
        // Trimmed first, so an indented '#' also begins a remark.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first '=' splits the line, so a value may hold more of them: "a = b=c" gives "b=c"
        // for the key "a".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != key)
            continue;
        // The loop runs on, since a later line of the key must replace this one, even with an
        // empty value.
        entry.Value = line.mid(equals + 1).trimmed();
    }
    return entry;
}
