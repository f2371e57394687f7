#include "app/program_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

const char* const InstalledDataFolder = "transceiver-upload"; // below <prefix>/share

// Whether a file can be made in `folder`. Tried rather than read from the permissions, which
// tell nothing of access control lists, nor of a file system mounted read-only.
bool CanWriteIn(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-test-XXXXXX")));
    return probe.open();
}

// A program installed with its data folder beside its folder of programs (<prefix>/bin and
// <prefix>/share/transceiver-upload): that folder is the system's, shared by every user and
// owned by the package, also for root, who could write there.
bool Installed(const QString& programFolder) {
    return QFileInfo(
               QDir(programFolder)
                   .filePath(QStringLiteral("../share/") + QLatin1String(InstalledDataFolder)))
        .isDir();
}

QString WithSeparator(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

QString ChooseProgramDir(const QString& programFolder, const QString& dataFolder) {
    if ((!Installed(programFolder) && CanWriteIn(programFolder)) || dataFolder.isEmpty())
        return WithSeparator(programFolder);
    if (QDir().mkpath(dataFolder) && CanWriteIn(dataFolder))
        return WithSeparator(dataFolder);
    return WithSeparator(programFolder);
}

QString ProgramDirectory() {
    return ChooseProgramDir(QCoreApplication::applicationDirPath(),
                            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString InstalledFile(const QString& name, const QString& folder) {
    if (QFileInfo(name).isAbsolute())
        return name;
    const QDir programFolder(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder);
    const QString beside = programFolder.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString relative = QLatin1String(InstalledDataFolder) + QLatin1Char('/') + name;
    const QString share = programFolder.filePath(QStringLiteral("../share/") + relative);
    if (QFileInfo::exists(share))
        return QDir::cleanPath(share);
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    return found.isEmpty() ? beside : found;
}
