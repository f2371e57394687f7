#pragma once
// The History window: the runs kept in the upload history, newest first, in a table that reads
// its rows as they are scrolled to (so that a history of a hundred thousand runs opens at once),
// narrowed by a filter box, and exported to CSV as filtered.
#include "app/history/history_rows.h"
#include "app/history/upload_history.h"

#include <QSqlQueryModel>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class THistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit THistoryWindow(QWidget* parent = nullptr);
    ~THistoryWindow() override;

    // Shows the history at `path` as the filter box narrows it; with `server` (a postgresql://
    // URL) the line's history kept there instead, or, while it cannot be reached, the file's,
    // saying so.
    void Open(const QString& path, const QString& server = QString());
    // Reads the rows again (after a run has been written).
    void Refresh();
    // The rows the filter shows, whole, to `fileName`; empty on success, else the reason.
    QString ExportCsv(const QString& fileName) const;
    const QSqlQueryModel& Model() const { return FModel; }

    // Handlers.
    void FilterBoxChange();
    void BtnExportClick();

private:
    HistoryFilter Filter() const;
    void ShowCount();

    std::unique_ptr<HistoryRows> FHistory;
    QString FNote; // said before the count: whose rows are shown, when not the expected ones
    QSqlQueryModel FModel;
    QTimer FFilterPause; // the filter is applied once typing pauses
    QLineEdit* FilterBox;
    QTableView* RunTable;
    QLabel* RowCount;
    QPushButton* BtnExport;
    QPushButton* BtnCloseHistory;
};
