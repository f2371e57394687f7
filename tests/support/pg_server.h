#pragma once
// A PostgreSQL server of a test's own: Debian's initdb and postgres (from
// /usr/lib/postgresql/*/bin, as any machine with the postgresql package has them), its data and
// its socket in the test's temporary folder, listening on that Unix socket only. Run as an
// ordinary user when the test runs as root, since postgres refuses root. Its one role has a
// password, which clients give as a technician's station would.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

class PgServer {
public:
    inline static const QString User = QStringLiteral("station");
    inline static const QString Password = QStringLiteral("Line-Pw-7f3a");

    // Keeps everything below `folder`, which the test owns.
    explicit PgServer(const QString& folder);
    ~PgServer(); // stops the server
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // The folder of initdb and postgres, the newest version there is; empty when there is none.
    static QString Programs();

    // Makes the data folder (once) and starts the server; true once it takes connections.
    bool Start();
    // Ends it as an administrator would in a hurry (its clients are cut off); true once it
    // has ended.
    bool Stop();
    bool Running() const { return FServer.state() != QProcess::NotRunning; }

    // A database of its own for a test case, made on the running server.
    bool MakeDatabase(const QString& name);
    // postgresql://station:PASSWORD@/NAME?host=SOCKET-FOLDER (without the password: libpq
    // then looks in PGPASSWORD and ~/.pgpass).
    QString Url(const QString& database, bool withPassword = true) const;
    QString SocketFolder() const { return FSockets; }

    // The rows of `select` on `database`, each row's values in the order of the columns.
    QList<QVariantList> Rows(const QString& database, const QString& select);

    QString Error() const { return FError; }
    // The server's own log, for a failed check.
    QString Log() const;

private:
    bool Init();
    bool RunAsOwner(QProcess& process, const QString& program, const QStringList& arguments);
    bool Fail(const QString& error);

    QString FFolder;
    QString FData;
    QString FSockets;
    QString FLog;
    QProcess FServer;
    QString FError;
};
