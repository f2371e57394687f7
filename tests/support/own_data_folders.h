#pragma once
// The system's data folders (XDG_DATA_DIRS) and the user's (XDG_DATA_HOME) made a test's own
// for as long as the object lives, so that the files of an installed package are not found.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class OwnDataFolders {
public:
    OwnDataFolders(const QString& system, const QString& user)
        : FSystem(qgetenv("XDG_DATA_DIRS")), FUser(qgetenv("XDG_DATA_HOME")),
          FHadSystem(qEnvironmentVariableIsSet("XDG_DATA_DIRS")),
          FHadUser(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_DIRS", system.toLocal8Bit());
        qputenv("XDG_DATA_HOME", user.toLocal8Bit());
    }
    ~OwnDataFolders() {
        Restore("XDG_DATA_DIRS", FSystem, FHadSystem);
        Restore("XDG_DATA_HOME", FUser, FHadUser);
    }
    OwnDataFolders(const OwnDataFolders&) = delete;
    OwnDataFolders& operator=(const OwnDataFolders&) = delete;

private:
    static void Restore(const char* name, const QByteArray& value, bool wasSet) {
        if (wasSet)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    QByteArray FSystem;
    QByteArray FUser;
    bool FHadSystem;
    bool FHadUser;
};
