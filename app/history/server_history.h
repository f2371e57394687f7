#pragma once
// The history that a line of stations shares on a PostgreSQL server (Qt's QPSQL driver): the
// same columns as a station's file, with the row's identity across stations (uid), its revision
// and the station's own row number. A row is taken by its identity, and only a later revision
// than the server has replaces it, so that rows sent twice or out of turn change nothing.
#include "app/history/history_rows.h"
#include "app/history/server_url.h"
#include "app/history/upload_history.h"

#include <QSqlDatabase>
#include <QString>

class ServerHistory : public HistoryRows {
public:
    // Connects on a connection of the calling thread and makes or brings up to date the tables.
    explicit ServerHistory(const ServerUrl& url);
    ~ServerHistory() override;
    ServerHistory(const ServerHistory&) = delete;
    ServerHistory& operator=(const ServerHistory&) = delete;

    bool IsOpen() const override { return FOpen; }
    const QString& Problem() const override { return FProblem; }
    QString Where() const override { return FUrl.Masked(); }
    QSqlDatabase Database() const override;
    QString Query(const HistoryFilter& filter, QVariantList& values, int limit = -1) const override;

    static constexpr int SchemaVersion = 1;
    int Version() const;

    // Takes the rows (upsert on their identity) in one transaction; false when it failed, and
    // then none of them is taken.
    bool Take(const QList<UnsentRow>& rows);

protected:
    bool Execute(QSqlQuery& query) const override;

private:
    bool Fail(const QString& error) const;
    bool Run(const QString& statement, const QVariantList& values = {}) const;
    // Ends the transaction: committed when all of it went well, else rolled back.
    bool Commit(QSqlDatabase& db, bool good) const;
    bool Migrate();

    ServerUrl FUrl;
    QString FConnection;
    bool FOpen = false;
    mutable QString FProblem;
};
