#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>

void FuzzFailure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant does not hold: %s\n", file, line, condition);
    std::abort();
}

namespace {
// In memory where the system has it: every input is written and read back, and the comms choice
// is synced to disk on each save.
QString ScratchTemplate() {
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return base + QStringLiteral("/upload-fuzz-XXXXXX");
}
} // namespace

ScratchFile::ScratchFile(const QString& name)
    : FDir(ScratchTemplate()), FPath(FDir.filePath(name)) {
    if (!FDir.isValid())
        FuzzFailure("temporary folder created", __FILE__, __LINE__);
}

QString ScratchFile::Write(const QByteArray& content) {
    QFile file(FPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        FuzzFailure("scratch file written", __FILE__, __LINE__);
    return FPath;
}
