#pragma once
// Where a line of stations keeps its shared history: a PostgreSQL URL as libpq reads it,
//   postgresql://[USER[:PASSWORD]@][HOST][:PORT][/DATABASE][?KEY=VALUE&...]
// where HOST may be a folder of Unix sockets, written %2Fpath or as ?host=/path. A password
// given here is never shown: every text of the address is the masked one.
#include <QList>
#include <QPair>
#include <QString>

struct ServerUrl {
    QString User;
    QString Password; // empty: libpq looks in PGPASSWORD and ~/.pgpass
    QString Host;     // a name, an address, or a folder of Unix sockets (begins with '/')
    int Port = -1;    // -1: libpq's default (5432)
    QString Database;
    QList<QPair<QString, QString>> Options; // further libpq keywords, such as sslmode
    QString Problem;                        // why the text is no such URL; empty when it is

    bool IsValid() const { return Problem.isEmpty(); }
    // The URL with its password as "***", for every message, event and log.
    QString Masked() const;
    // The further keywords for Qt's PostgreSQL driver ("key=value;key=value").
    QString ConnectOptions() const;
};

ServerUrl ParseServerUrl(const QString& text);

// `text` with the password of a PostgreSQL URL in it masked, for a command line shown again;
// any other text as it is.
QString MaskedServerText(const QString& text);
