/*
 * Shows the stored runs in a table, narrowed by a text box, and writes the same selection to CSV.
 * Open picks one source, the server's history or the station's file, and keeps it in FHistory;
 * from then on Refresh, ShowCount and ExportCsv each build their query from that source and from
 * the box as it stands. The table's model holds a query on the source's connection, so the model
 * must be cleared before the source is replaced or destroyed. FNote, set when the server could not
 * be reached, goes in front of whatever the count label says.
 */
#include "app/history/history_window.h"

#include "app/history/history_format.h"
#include "app/history/server_history.h"
#include "app/history/upload_history.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QVBoxLayout>

namespace {
constexpr int FilterPauseMs = 300;
}

THistoryWindow::THistoryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("Upload history"));
    resize(900, 480);

    FilterBox = new QLineEdit(this);
    FilterBox->setObjectName(QStringLiteral("FilterBox"));
    FilterBox->setPlaceholderText(
        QStringLiteral("Filter: serial, CID, port, device, image, ending, stage, station"));
    FilterBox->setClearButtonEnabled(true);
    RunTable = new QTableView(this);
    RunTable->setObjectName(QStringLiteral("RunTable"));
    RunTable->setModel(&FModel);
    RunTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    RunTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RunTable->verticalHeader()->hide();
    RowCount = new QLabel(this);
    RowCount->setObjectName(QStringLiteral("RowCount"));
    // The label also shows error texts and server addresses; as plain text, nothing in them is
    // taken for markup.
    RowCount->setTextFormat(Qt::PlainText);
    BtnExport = new QPushButton(QStringLiteral("&Export to CSV..."), this);
    BtnExport->setObjectName(QStringLiteral("BtnExport"));
    BtnCloseHistory = new QPushButton(QStringLiteral("Close"), this);
    BtnCloseHistory->setObjectName(QStringLiteral("BtnCloseHistory"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(RowCount, 1);
    buttons->addWidget(BtnExport);
    buttons->addWidget(BtnCloseHistory);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FilterBox);
    layout->addWidget(RunTable, 1);
    layout->addLayout(buttons);

    FFilterPause.setSingleShot(true);
    FFilterPause.setInterval(FilterPauseMs);
    connect(&FFilterPause, &QTimer::timeout, this, &THistoryWindow::FilterBoxChange);
    // Starting a running timer starts it afresh, so a quickly typed word costs one query, 300 ms
    // after its last letter, instead of one per letter. Return applies the filter without the
    // wait.
    connect(FilterBox, &QLineEdit::textChanged, &FFilterPause, qOverload<>(&QTimer::start));
    connect(FilterBox, &QLineEdit::returnPressed, this, &THistoryWindow::FilterBoxChange);
    connect(BtnExport, &QPushButton::clicked, this, &THistoryWindow::BtnExportClick);
    connect(BtnCloseHistory, &QPushButton::clicked, this, &QWidget::close);
}

THistoryWindow::~THistoryWindow() {
    // The model's query belongs to the history's connection, which goes first.
    FModel.clear();
}

void THistoryWindow::Open(const QString& path, const QString& server) {
    // The order matters: the model lets go of its query before the connection under it is closed
    // by the reset. The note is emptied too, or an earlier failure to reach the server would be
    // told of the new source.
    FModel.clear();
    FHistory.reset();
    FNote.clear();
    if (!server.isEmpty()) {
        const ServerUrl url = ParseServerUrl(server);
        // Kept local until it proves open. If it does not, it goes at the end of this block, and
        // only its reason, copied into FNote, is left.
        auto shared = std::make_unique<ServerHistory>(url);
        if (shared->IsOpen()) {
            setWindowTitle(QStringLiteral("Upload history of the line: %1").arg(url.Masked()));
            FHistory = std::move(shared);
            Refresh();
            return;
        }
        // The station's own runs are still worth seeing; what they are is said.
        FNote =
            QStringLiteral("The server %1 cannot be reached (%2): this station's runs only. ")
                .arg(url.IsValid() ? url.Masked() : MaskedServerText(server), shared->Problem());
    }
    setWindowTitle(QStringLiteral("Upload history"));
    FHistory = std::make_unique<UploadHistory>(path);
    // A folder that cannot be written still shows what is there.
    if (!FHistory->IsOpen())
        FHistory = std::make_unique<UploadHistory>(path, true);
    Refresh();
}

// Only the text is set; the other fields keep their defaults, which let any unit, date, port and
// ending through.
HistoryFilter THistoryWindow::Filter() const {
    HistoryFilter filter;
    filter.Text = FilterBox->text().trimmed();
    return filter;
}

void THistoryWindow::FilterBoxChange() {
    // Return may come while the pause is still running; without the stop the same query would run
    // a second time.
    FFilterPause.stop();
    Refresh();
}

void THistoryWindow::Refresh() {
    if (!FHistory || !FHistory->IsOpen()) {
        FModel.clear();
        RowCount->setText(FNote + (FHistory ? FHistory->Problem() : QString()));
        return;
    }
    // Query writes the text and fills the values in one call; they are bound by position, so their
    // order must stay as Query left it.
    QVariantList values;
    QSqlQuery query(FHistory->Database());
    query.prepare(FHistory->Query(Filter(), values));
    for (const QVariant& value : values)
        query.addBindValue(value);
    // The result is not looked at here: a failed query hands its error on to the model, where
    // lastError finds it below.
    query.exec();
    // The model reads the rows a screenful at a time, as the table is scrolled.
    FModel.setQuery(std::move(query));
    if (FModel.lastError().isValid()) {
        RowCount->setText(FNote + FModel.lastError().text());
        return;
    }
    RunTable->resizeColumnsToContents();
    ShowCount();
}

// Counts with a query of its own, because the model may so far hold only the first rows. It wraps
// the table's query as a subquery with the same values, so both follow the same filter.
void THistoryWindow::ShowCount() {
    QVariantList values;
    QSqlQuery count(FHistory->Database());
    count.prepare(
        QStringLiteral("SELECT count(*) FROM (%1)").arg(FHistory->Query(Filter(), values)));
    for (const QVariant& value : values)
        count.addBindValue(value);
    const qint64 rows = count.exec() && count.next() ? count.value(0).toLongLong() : 0;
    RowCount->setText(FNote +
                      (rows == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(rows)));
}

QString THistoryWindow::ExportCsv(const QString& fileName) const {
    if (!FHistory || !FHistory->IsOpen())
        return FHistory ? FHistory->Problem() : QStringLiteral("no history is open");
    // Read again from the source, not from the model, which may not have fetched all the rows yet.
    const QList<RunRecord> rows = FHistory->Select(Filter());
    // An empty list can mean that nothing matched or that the query failed; Problem tells the two
    // apart.
    if (!FHistory->Problem().isEmpty())
        return FHistory->Problem();
    // Whole or not at all: a half-written export would pass for the history.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(CsvHeader().toUtf8());
    for (const RunRecord& row : rows)
        file.write(CsvLine(row).toUtf8());
    // The writes above need no check of their own: QSaveFile remembers a failed one, and commit
    // then fails and leaves a file already there as it was.
    if (!file.commit())
        return file.errorString();
    return {};
}

void THistoryWindow::BtnExportClick() {
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export the history"),
        QDir::home().filePath(QStringLiteral("history.csv")), QStringLiteral("CSV files (*.csv)"));
    // A cancelled dialog gives an empty name.
    if (fileName.isEmpty())
        return;
    const QString problem = ExportCsv(fileName);
    if (!problem.isEmpty())
        QMessageBox::critical(this, windowTitle(),
                              QStringLiteral("The history could not be exported to %1: %2")
                                  .arg(QDir::toNativeSeparators(fileName), problem));
}
