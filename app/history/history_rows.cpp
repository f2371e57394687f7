/*
 * Reads history rows out of an SQL query into run records and builds the condition that selects
 * them. HistoryWhere writes placeholders and collects their values side by side; Visit binds such
 * values in order, runs the query and hands over one record at a time. Select is Visit gathering
 * the records into a list.
 */
#include "app/history/history_rows.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

// Finds each column's position once per query, so reading a row needs no search by name. A column
// the query does not return gets -1, and RecordOf leaves it unset.
std::array<int, HistoryColumnCount> ColumnPlaces(const QSqlQuery& query) {
    std::array<int, HistoryColumnCount> places{};
    const QSqlRecord fields = query.record();
    for (const HistoryColumnInfo& info : HistoryColumns)
        places[size_t(info.Column)] = fields.indexOf(QString::fromLatin1(info.Name));
    return places;
}

RunRecord RecordOf(const QSqlQuery& query, const std::array<int, HistoryColumnCount>& places) {
    RunRecord record;
    for (const HistoryColumnInfo& info : HistoryColumns) {
        const int at = places[size_t(info.Column)];
        if (at < 0)
            continue;
        QVariant value = query.value(at);
        if (!value.isNull())
            record[info.Column] = std::move(value);
    }
    return record;
}

// Each question mark must have its value appended in the same order, since they are bound by
// position.
QString HistoryWhere(const HistoryFilter& filter, QVariantList& values) {
    QStringList where;
    if (!filter.Unit.isEmpty()) {
        where << QStringLiteral("(unit_serial = ? OR unit_cid = ?)");
        // Twice, once for each of the two placeholders.
        values << filter.Unit << filter.Unit;
    }
    if (filter.Since.isValid()) {
        // ISO 8601 in UTC sorts as text.
        where << QStringLiteral("started >= ?");
        values << filter.Since.toUTC().toString(Qt::ISODateWithMs);
    }
    if (filter.Port > 0) {
        where << QStringLiteral("port = ?");
        values << filter.Port;
    }
    // A run with no ending counts as failed and needs its own test, as NULL NOT IN (...) is not
    // true in SQL. A missing exit status counts as 0, so a Complete run matches only with a status
    // other than 0.
    if (filter.Failed)
        where << QStringLiteral("(ending IS NULL OR ending NOT IN ('Complete', 'ImageGood') OR "
                                "coalesce(exit_status, 0) <> 0)");
    if (!filter.Text.isEmpty()) {
        QStringList any;
        for (const char* column : {"unit_serial", "unit_cid", "address", "device", "image",
                                   "ending", "stage", "station", "kind", "started"}) {
            any << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(QLatin1String(column));
            QString pattern = filter.Text;
            // The backslash goes first, or it would double those added for the wildcards. 50%_
            // becomes 50\%\_ and is matched literally.
            pattern.replace('\\', QStringLiteral("\\\\"))
                .replace('%', QStringLiteral("\\%"))
                .replace('_', QStringLiteral("\\_"));
            values << QLatin1Char('%') + pattern + QLatin1Char('%');
        }
        // The port must match whole: 12 finds port 12 but not 112. The text is bound unescaped
        // here because this is no LIKE.
        any << QStringLiteral("CAST(port AS TEXT) = ?");
        values << filter.Text;
        where << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    return where.isEmpty() ? QString()
                           : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
}

bool HistoryRows::Visit(const HistoryFilter& filter,
                        const std::function<void(const RunRecord&)>& visit, int limit) const {
    if (!IsOpen())
        return false;
    QVariantList values;
    QSqlQuery query(Database());
    query.setForwardOnly(true);
    // Query fills the values while it builds the statement, so it has to run before the loop that
    // binds them.
    query.prepare(Query(filter, values, limit));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!Execute(query))
        return false;
    // Taken after the query has run, when its result columns are known.
    const std::array<int, HistoryColumnCount> places = ColumnPlaces(query);
    while (query.next())
        visit(RecordOf(query, places));
    return true;
}

// A failed query and one without matches both give an empty list; Visit tells them apart.
QList<RunRecord> HistoryRows::Select(const HistoryFilter& filter, int limit) const {
    QList<RunRecord> rows;
    Visit(
        filter, [&rows](const RunRecord& row) { rows << row; }, limit);
    return rows;
}
