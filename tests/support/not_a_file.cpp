/*
 * Lists the kinds of non-file with their refusal words and makes them on disk. The kind's text
 * links the two functions: one listed without a branch in MakeNotAFile yields false.
 */
#include "support/not_a_file.h"

#include <QDir>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

QList<NotAFile> NotAFileKinds() {
    QList<NotAFile> kinds{{"a folder", "it is a folder, not a file"}};
#ifdef Q_OS_UNIX
    kinds.append(NotAFile{"a FIFO", "it is a pipe, a device or a socket, not a file"});
#endif
    return kinds;
}

bool MakeNotAFile(const QString& kind, const QString& path) {
    if (kind == QLatin1String("a folder"))
        return QDir().mkdir(path);
#ifdef Q_OS_UNIX
    if (kind == QLatin1String("a FIFO"))
        return ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0;
#endif
    return false;
}
