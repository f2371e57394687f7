#pragma once
// Where the history's rows are read from: the station's own file, or the server that a line of
// stations shares. Both answer the same filters, newest first, with the same columns.
#include "app/history/run_record.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <array>
#include <functional>

class QSqlQuery;

// Which rows to read, newest first.
struct HistoryFilter {
    QString Unit;        // the unit's factory serial or CID, whole
    QDateTime Since;     // runs started then or later; invalid: any
    int Port = 0;        // 0: any
    bool Failed = false; // only runs that did not end complete (cut off ones included)
    QString Text;        // anywhere in the unit, port, device, image, ending, stage or station
};

class HistoryRows {
public:
    virtual ~HistoryRows() = default;

    virtual bool IsOpen() const = 0;
    // Why the rows cannot be read; empty while they can.
    virtual const QString& Problem() const = 0;
    // The file's path or the server's URL (its password masked), for a message.
    virtual QString Where() const = 0;
    virtual QSqlDatabase Database() const = 0;
    // The text of the filter's query, its values added to `values` in their order.
    virtual QString Query(const HistoryFilter& filter, QVariantList& values,
                          int limit = -1) const = 0;

    // The rows handed to `visit` one at a time, as they are read; false when the query failed
    // (Problem says why).
    bool Visit(const HistoryFilter& filter, const std::function<void(const RunRecord&)>& visit,
               int limit = -1) const;
    QList<RunRecord> Select(const HistoryFilter& filter, int limit = -1) const;

protected:
    // Runs the prepared `query`; false, with Problem set, when it fails.
    virtual bool Execute(QSqlQuery& query) const = 0;
};

// The filter's conditions (empty when none), their values added to `values`.
QString HistoryWhere(const HistoryFilter& filter, QVariantList& values);

// Where each column stands in the rows of `query`, -1 for one they do not have (an older
// layout, read without being brought up to date). Looked up once, not for every row.
std::array<int, HistoryColumnCount> ColumnPlaces(const QSqlQuery& query);
RunRecord RecordOf(const QSqlQuery& query, const std::array<int, HistoryColumnCount>& places);
