/*
 * Runs a private PostgreSQL server as a child process and queries it through Qt's QPSQL driver.
 * Start calls Init, which creates the data folder when it has none yet, then launches postgres and
 * watches its log until it is ready. Both programs go through RunAsOwner, which gives up root in
 * the child. Failures leave their text in FError, and MakeDatabase and Rows need a started server.
 */
#include "pg_server.h"

#include "ordinary_user.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <grp.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
constexpr int StartLimitMs = 120000;

bool Root() {
    return ::geteuid() == 0;
}

// A folder the server's user owns and only it may enter, as postgres wants its data folder.
bool OwnFolder(const QString& path) {
    if (!QDir().mkpath(path))
        return false;
    if (Root() && ::chown(QFile::encodeName(path).constData(), Nobody, NoGroup) != 0)
        return false;
    // Mode 0700: postgres refuses to start on a data folder that others can write to or enter
    // freely.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}

} // namespace

PgServer::PgServer(const QString& folder)
    : FFolder(folder), FData(folder + QStringLiteral("/pg-data")),
      FSockets(folder + QStringLiteral("/pg-socket")), FLog(folder + QStringLiteral("/pg.log")) {}

PgServer::~PgServer() {
    // Done here for an orderly shutdown; QProcess's own destructor would kill a server still
    // running.
    Stop();
}

QString PgServer::Programs() {
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "9.6" would come before "16". A folder whose name is not
    // a number counts as 0 and goes last.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toDouble() > b.toDouble(); });
    for (const QString& version : found) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        // A version's folder can remain with client programs alone; such a one is passed over for
        // an older complete one.
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/postgres")))
            return bin;
    }
    return {};
}

// Returns false so that a caller can record the error and leave in one statement.
bool PgServer::Fail(const QString& error) {
    FError = error;
    return false;
}

QString PgServer::Log() const {
    QFile file(FLog);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

bool PgServer::RunAsOwner(QProcess& process, const QString& program, const QStringList& arguments) {
    process.setProgram(Programs() + QLatin1Char('/') + program);
    process.setArguments(arguments);
    // The test's current folder may be closed to the server's user, while Init has opened FFolder
    // to it.
    process.setWorkingDirectory(FFolder);
    // The modifier runs between fork and exec, so it should make no more than plain system calls.
    // The user id goes last: after setuid the child can no longer change its groups.
    if (Root())
        process.setChildProcessModifier([] {
            // In the child only: the test process stays what it is.
            if (::setgroups(1, &NoGroup) != 0 || ::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0)
                ::_exit(126);
        });
    process.start();
    return process.waitForStarted();
}

bool PgServer::Init() {
    // initdb writes PG_VERSION, so its presence means the folder is already set up. A Start after
    // a Stop therefore finds the databases made earlier.
    if (QFile::exists(FData + QStringLiteral("/PG_VERSION")))
        return true;
    if (Programs().isEmpty())
        return Fail(QStringLiteral("no initdb and postgres under /usr/lib/postgresql/*/bin"));
    // The server's user must reach its folders through the test's.
    if (Root() && !OrdinaryUser::Share(FFolder, false))
        return Fail(QStringLiteral("cannot open ") + FFolder + QStringLiteral(" to the server"));
    if (!OwnFolder(FData) || !OwnFolder(FSockets))
        return Fail(QStringLiteral("cannot make the server's folders in ") + FFolder);
    const QString passwordFile = FFolder + QStringLiteral("/pg-password");
    QFile password(passwordFile);
    if (!password.open(QIODevice::WriteOnly) || password.write(Password.toUtf8()) < 0)
        return Fail(QStringLiteral("cannot write ") + passwordFile);
    // Closing flushes the password to disk before initdb, a separate process, reads it.
    password.close();
    if (Root() && ::chown(QFile::encodeName(passwordFile).constData(), Nobody, NoGroup) != 0)
        return Fail(QStringLiteral("cannot give ") + passwordFile + QStringLiteral(" away"));
    QProcess initdb;
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    // Password authentication is asked for explicitly, so that clients on the local socket must
    // give it too. The C locale does not depend on which locales the machine has, and it keeps the
    // server's messages in English, which Start relies on when it searches the log.
    if (!RunAsOwner(initdb, QStringLiteral("initdb"),
                    {QStringLiteral("-D"), FData, QStringLiteral("-U"), User,
                     QStringLiteral("--pwfile=") + passwordFile,
                     QStringLiteral("--auth=scram-sha-256"), QStringLiteral("-E"),
                     QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                     QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")}))
        return Fail(QStringLiteral("initdb does not start: ") + initdb.errorString());
    initdb.waitForFinished(StartLimitMs);
    // The password file has served its purpose once initdb has read it, so it goes before the
    // result is looked at.
    QFile::remove(passwordFile);
    if (initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0)
        return Fail(QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(initdb.readAll()));
    return true;
}

bool PgServer::Start() {
    if (Running())
        return true;
    if (!Init())
        return false;
    // A log from an earlier start already contains the "ready" line and would end the wait below
    // at once, before the new server takes connections.
    QFile::remove(FLog);
    FServer.setProcessChannelMode(QProcess::MergedChannels);
    FServer.setStandardOutputFile(FLog, QIODevice::Append);
    // Lean: a test's server takes a few connections and need not survive a power cut.
    if (!RunAsOwner(FServer, QStringLiteral("postgres"),
                    {QStringLiteral("-D"), FData, QStringLiteral("-c"),
                     QStringLiteral("listen_addresses="), QStringLiteral("-c"),
                     QStringLiteral("unix_socket_directories=") + FSockets, QStringLiteral("-c"),
                     QStringLiteral("fsync=off"), QStringLiteral("-c"),
                     QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                     QStringLiteral("shared_buffers=16MB"), QStringLiteral("-c"),
                     QStringLiteral("max_connections=60"), QStringLiteral("-c"),
                     QStringLiteral("dynamic_shared_memory_type=mmap")}))
        return Fail(QStringLiteral("postgres does not start: ") + FServer.errorString());
    const QDeadlineTimer deadline(StartLimitMs);
    // Readiness is taken from the log, which is read anew every 50 ms.
    while (!Log().contains(QLatin1String("ready to accept connections"))) {
        if (FServer.state() == QProcess::NotRunning)
            return Fail(QStringLiteral("postgres ended: ") + Log());
        if (deadline.hasExpired())
            return Fail(QStringLiteral("postgres did not get ready: ") + Log());
        QThread::msleep(50);
    }
    return true;
}

bool PgServer::Stop() {
    if (!Running())
        return true;
    // SIGINT is the fast shutdown: clients are cut off, as when a server goes away.
    ::kill(pid_t(FServer.processId()), SIGINT);
    if (FServer.waitForFinished(StartLimitMs))
        return true;
    // The last resort after two minutes. The result is still false although the process is gone,
    // because it did not shut down as asked.
    FServer.kill();
    FServer.waitForFinished();
    return Fail(QStringLiteral("postgres did not end on SIGINT"));
}

// Nothing stands between "@" and "/", so libpq takes the host from the query part; a host that
// begins with a slash is the folder of a Unix socket.
QString PgServer::Url(const QString& database, bool withPassword) const {
    return QStringLiteral("postgresql://%1%2@/%3?host=%4")
        .arg(User, withPassword ? QLatin1Char(':') + Password : QString(), database, FSockets);
}

QList<QVariantList> PgServer::Rows(const QString& database, const QString& select) {
    QList<QVariantList> rows;
    // A fresh connection name per call keeps it apart from other connections in the process.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(FSockets);
        db.setDatabaseName(database);
        db.setUserName(User);
        db.setPassword(Password);
        if (!db.open()) {
            // The caller gets an empty list, as for a select without rows; FError tells the
            // difference. A later success does not clear it.
            FError = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(select))
                FError = query.lastError().text();
            while (query.next()) {
                QVariantList row;
                for (int i = 0; i < query.record().count(); ++i)
                    row << query.value(i);
                rows << row;
            }
        }
    }
    // Must come after the block above: Qt wants the database and query objects gone before their
    // connection is removed.
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// CREATE DATABASE returns no rows whether it works or not, so pg_database is asked afterwards; a
// database that already existed also counts as success. Names must be lower case: PostgreSQL folds
// unquoted names, so "Abc" would be created as "abc" and not be found.
bool PgServer::MakeDatabase(const QString& name) {
    // Names of the test's own, plain letters: nothing to quote.
    Rows(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name);
    const QList<QVariantList> found =
        Rows(QStringLiteral("postgres"),
             QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(name));
    return found.size() == 1 || Fail(QStringLiteral("no database ") + name + ": " + FError);
}
