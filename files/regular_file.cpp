/*
 * Classifies a path without opening it; QFileInfo follows links, so a link to a folder counts as a
 * folder.
 */
#include "files/regular_file.h"

#include <QFileInfo>

QString NotARegularFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return {};
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    return QStringLiteral("it is a pipe, a device or a socket, not a file");
}
