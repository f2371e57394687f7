/*
 * Fills a history with runs whose fields follow from the run number alone, so a test can work out
 * what a query should return. The rows go in through UploadHistory, inside a transaction on its
 * own database.
 */
#include "support/history_rows.h"

#include "app/history/upload_history.h"

#include <QSqlDatabase>

using C = HistoryColumn;

QString SampleSerial(int unit) {
    return QStringLiteral("SN%1").arg(unit, 6, 10, QLatin1Char('0'));
}

// The three divisors must not be 0. With 10 units, 4 ports and failEvery 7, run 42 is on unit 2
// and port 3 and ends "TimedOut".
bool WriteSampleRuns(const QString& path, int count, int units, int ports, int failEvery) {
    UploadHistory history(path);
    if (!history.IsOpen())
        return false;
    QSqlDatabase db = history.Database();
    db.transaction();
    for (int run = 1; run <= count; ++run) {
        RunRecord record;
        record[C::Kind] = QStringLiteral("upload");
        record[C::Started] = QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC)
                                 .addSecs(60 * qint64(run))
                                 .toString(Qt::ISODateWithMs);
        record[C::UnitSerial] = SampleSerial(run % units);
        record[C::Port] = 1 + run % ports;
        record[C::Ending] =
            run % failEvery == 0 ? QStringLiteral("TimedOut") : QStringLiteral("Complete");
        record[C::Stage] = QStringLiteral("leaving factory mode");
        record[C::Image] = QStringLiteral("/srv/images/UNIT-2.07.H86");
        record[C::Description] = QStringLiteral("a, \"quoted\" text");
        // Ids must match the run numbers, so the history has to be empty beforehand; a mismatch
        // returns before the commit.
        if (history.Insert(record) != run)
            return false;
    }
    return db.commit();
}
