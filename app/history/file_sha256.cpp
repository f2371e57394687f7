#include "app/history/file_sha256.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

QString FileSha256(const QString& path) {
    // Only a plain file: a FIFO or a device given as the image would never end, and the check
    // refuses them unopened.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}
