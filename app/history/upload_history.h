#pragma once
// The upload history: an SQLite file, "history.sqlite" in the program's folder, that every run of
// the window and of the terminal front end writes a row into. Programs side by side share it:
// the journal is a write-ahead log, and a writer that finds it busy waits its turn.
#include "app/history/run_record.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

inline constexpr const char* HistoryFileName = "history.sqlite";

// Which rows to read, newest first.
struct HistoryFilter {
    QString Unit;        // the unit's factory serial or CID, whole
    QDateTime Since;     // runs started then or later; invalid: any
    int Port = 0;        // 0: any
    bool Failed = false; // only runs that did not end complete (cut off ones included)
    QString Text;        // anywhere in the unit, port, device, image, ending, stage or station
};

class UploadHistory {
public:
    // Opens (and makes, or brings up to date) the history at `path`. With `readOnly` nothing is
    // made or changed: a missing file is simply empty.
    explicit UploadHistory(const QString& path, bool readOnly = false);
    ~UploadHistory();
    UploadHistory(const UploadHistory&) = delete;
    UploadHistory& operator=(const UploadHistory&) = delete;

    bool IsOpen() const { return FOpen; }
    // Why the history cannot be used; empty while it can.
    const QString& Problem() const { return FProblem; }
    const QString& Path() const { return FPath; }

    // The layout this program writes; older files are brought up to it when opened.
    static constexpr int SchemaVersion = 3;
    int Version() const;

    // A new row; its id, or -1 when it could not be written (Problem says why).
    qint64 Insert(const RunRecord& record);
    // The row of the record's id, written over with its values.
    bool Update(const RunRecord& record);
    std::optional<RunRecord> Row(qint64 id) const;
    QList<RunRecord> Select(const HistoryFilter& filter, int limit = -1) const;
    // The same rows handed to `visit` one at a time, as they are read; false when the query
    // failed (Problem says why).
    bool Visit(const HistoryFilter& filter, const std::function<void(const RunRecord&)>& visit,
               int limit = -1) const;

    // For a model of the window: the text and the values of the filter's query.
    static QString SelectText(const HistoryFilter& filter, QVariantList& values, int limit = -1);
    QSqlDatabase Database() const;
    // Runs `statement` with `values` bound in their order, waiting its turn while another
    // program writes; false (Problem says why) when it fails.
    bool Exec(QSqlQuery& query, const QString& statement, const QVariantList& values) const;

private:
    bool Fail(const QString& what, const QString& error) const;
    bool Migrate();
    bool UseWriteAheadLog() const;
    bool Run(const QString& statement) const;

    QString FPath;
    QString FConnection;
    bool FOpen = false;
    mutable QString FProblem;
};
