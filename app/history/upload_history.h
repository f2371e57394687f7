#pragma once
// The upload history: an SQLite file, "history.sqlite" in the program's folder, that every run of
// the window and of the terminal front end writes a row into. Programs side by side share it:
// the journal is a write-ahead log, and a writer that finds it busy waits its turn.
//
// Each row has an identity of its own (uid) and a revision, counted up at every change of it;
// the revision the shared server of a line of stations has taken is kept beside it, so that the
// rows it has not taken yet are found and sent, in order, once it can be reached.
#include "app/history/history_rows.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

inline constexpr const char* HistoryFileName = "history.sqlite";

// A row as it is to go to the server: its values and the revision they are.
struct UnsentRow {
    RunRecord Record;
    qint64 Revision = 0;
};

class UploadHistory : public HistoryRows {
public:
    // Opens (and makes, or brings up to date) the history at `path`. With `readOnly` nothing is
    // made or changed: a missing file is simply empty.
    explicit UploadHistory(const QString& path, bool readOnly = false);
    ~UploadHistory() override;
    UploadHistory(const UploadHistory&) = delete;
    UploadHistory& operator=(const UploadHistory&) = delete;

    bool IsOpen() const override { return FOpen; }
    // Why the history cannot be used; empty while it can.
    const QString& Problem() const override { return FProblem; }
    QString Where() const override;
    const QString& Path() const { return FPath; }

    // The layout this program writes; older files are brought up to it when opened.
    static constexpr int SchemaVersion = 4;
    int Version() const;

    // A new row; its id, or -1 when it could not be written (Problem says why).
    qint64 Insert(const RunRecord& record);
    // The row of the record's id, written over with its values.
    bool Update(const RunRecord& record);
    std::optional<RunRecord> Row(qint64 id) const;

    // Rows changed since the server last took them, oldest first; empty also when the query
    // failed (Problem says why).
    QList<UnsentRow> Unsent(int limit) const;
    // The server has taken these revisions of these rows: one transaction.
    bool MarkSent(const QList<UnsentRow>& rows);

    // For a model of the window: the text and the values of the filter's query.
    static QString SelectText(const HistoryFilter& filter, QVariantList& values, int limit = -1);
    QString Query(const HistoryFilter& filter, QVariantList& values,
                  int limit = -1) const override {
        return SelectText(filter, values, limit);
    }
    QSqlDatabase Database() const override;
    // Runs `statement` with `values` bound in their order, waiting its turn while another
    // program writes; false (Problem says why) when it fails.
    bool Exec(QSqlQuery& query, const QString& statement, const QVariantList& values) const;

protected:
    bool Execute(QSqlQuery& query) const override;

private:
    bool Fail(const QString& what, const QString& error) const;
    bool Migrate();
    bool UseWriteAheadLog() const;
    bool Run(const QString& statement) const;
    // Ends the transaction: committed when all of it went well, else rolled back with the
    // first problem kept.
    bool Commit(bool good);

    QString FPath;
    QString FConnection;
    bool FOpen = false;
    mutable QString FProblem;
};
