/*
 * Turns run records into text: CSV, JSON Lines or a padded table. CSV and JSON walk HistoryColumns
 * and so follow its order, while the table takes its own shorter list, TableColumns. FormatRows
 * picks the form and joins the rows, and the line functions can also be used singly. A null value
 * is handled by each form in its own way: an empty field in CSV, no member in JSON, a dash in the
 * table.
 */
#include "app/history/history_format.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>

using C = HistoryColumn;

namespace {

// What a person reads first of a run; the rest is in CSV and JSON.
constexpr C TableColumns[] = {C::Id,      C::Started,    C::Kind,          C::Port,
                              C::Address, C::UnitSerial, C::VersionBefore, C::VersionAfter,
                              C::Ending,  C::Stage,      C::ExitStatus};

// Indexes by the enumerator's value, so HistoryColumns has to list its entries in the order of the
// enum; otherwise the table's headings would name the wrong columns.
const HistoryColumnInfo& Info(C column) {
    return HistoryColumns[size_t(column)];
}

// Writes the field only; the comma before it is the caller's. A null adds nothing, so in CSV it
// looks the same as an empty string.
void AppendCsvField(QString& out, const QVariant& value) {
    if (value.isNull())
        return;
    const QString text = value.toString();
    bool quoted = false;
    for (const QChar c : text)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r')) {
            quoted = true;
            break;
        }
    if (!quoted) {
        out += text;
        return;
    }
    out += QLatin1Char('"');
    // Quotes inside a quoted field are doubled: a,"b" is written as "a,""b""".
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
}

// JSON's string form: quotes, backslashes and control characters escaped. The plain runs
// between them go in whole, which is most of a history's text.
void AppendJsonString(QString& out, QStringView text) {
    out += QLatin1Char('"');
    // Start of the text not yet copied. For a"b the quote at index 1 copies the a, moves this to 2
    // and adds the escape; the b is copied after the loop.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        out += text.mid(plain, i - plain);
        plain = i + 1;
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        }
    }
    out += text.mid(plain);
    out += QLatin1Char('"');
}

void AppendJsonValue(QString& out, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out += QString::number(value.toLongLong());
        break;
    case QMetaType::Double:
        // The fewest digits that read back as the same double, so 0.1 stays 0.1.
        out += QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        break;
    case QMetaType::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        break;
    // Whatever is neither a number nor a bool goes out as a quoted string in QVariant's text form.
    default:
        AppendJsonString(out, value.toString());
    }
}

} // namespace

QJsonObject RecordJson(const RunRecord& record) {
    QJsonObject object;
    for (const HistoryColumnInfo& info : HistoryColumns) {
        const QVariant& value = record[info.Column];
        if (!value.isNull())
            object.insert(QLatin1String(info.Name), QJsonValue::fromVariant(value));
    }
    return object;
}

QString CsvHeader() {
    QStringList names;
    for (const HistoryColumnInfo& info : HistoryColumns)
        names << QString::fromLatin1(info.Name);
    return names.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

QString CsvLine(const RunRecord& record) {
    QString line;
    bool first = true;
    // Null columns still get their comma, which keeps every line at the header's number of fields.
    for (const HistoryColumnInfo& info : HistoryColumns) {
        if (!first)
            line += QLatin1Char(',');
        first = false;
        AppendCsvField(line, record[info.Column]);
    }
    return line + QStringLiteral("\r\n");
}

QString JsonLine(const RunRecord& record) {
    // Written here rather than through QJsonDocument, which sorts the names and is several
    // times slower over a long history; the columns keep their order.
    QString line = QStringLiteral("{");
    line.reserve(1024);
    for (const HistoryColumnInfo& info : HistoryColumns) {
        const QVariant& value = record[info.Column];
        if (value.isNull())
            continue;
        // The line starts as a lone brace, so a length over 1 means a member is already there. The
        // column's position would not tell, as null columns before it are skipped.
        if (line.size() > 1)
            line += QLatin1Char(',');
        // The names are plain: nothing to escape.
        line += QLatin1Char('"');
        line += QLatin1String(info.Name);
        line += QLatin1String("\":");
        AppendJsonValue(line, value);
    }
    return line + QStringLiteral("}\n");
}

// The cells come in the order of TableColumns, which the table's headings and widths rely on.
QStringList TableCells(const RunRecord& record) {
    QStringList line;
    for (C column : TableColumns)
        line << (record[column].isNull() ? QStringLiteral("-") : record[column].toString());
    return line;
}

QString Table(const QList<RunRecord>& rows) {
    std::vector<QStringList> cells;
    cells.reserve(size_t(rows.size()));
    for (const RunRecord& row : rows)
        cells.push_back(TableCells(row));
    return Table(cells);
}

QString Table(const std::vector<QStringList>& rows) {
    QStringList header;
    for (C column : TableColumns)
        header << QString::fromLatin1(Info(column).Name);
    std::vector<qsizetype> widths(std::size(TableColumns), 0);
    // Reads a cell for each of TableColumns, so a row with fewer cells than that would be indexed
    // past its end.
    const auto widen = [&widths](const QStringList& line) {
        for (size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], line[qsizetype(i)].size());
    };
    // The headings count too, so a column is never narrower than its name, even with no rows.
    widen(header);
    for (const QStringList& line : rows)
        widen(line);
    QString text;
    // An upper bound for one line: the newline, then each width with a gap of two. Widths 2 and 5
    // give 1 + 4 + 7 = 12. The two lines added to the row count are the header and the rule.
    qsizetype lineWidth = 1;
    for (qsizetype width : widths)
        lineWidth += width + 2;
    text.reserve(lineWidth * qsizetype(rows.size() + 2));
    const auto put = [&](const QStringList& line) {
        // A cell of 2 characters in a column 5 wide is followed by 5 - 2 + 2 = 5 blanks. The last
        // column is left unpadded, so lines carry no trailing blanks.
        for (size_t i = 0; i < widths.size(); ++i) {
            const QString& cell = line[qsizetype(i)];
            text += cell;
            // Padded in place: a history of many runs makes no string per cell.
            if (i + 1 < widths.size())
                text.resize(text.size() + widths[i] - cell.size() + 2, QLatin1Char(' '));
        }
        text += QLatin1Char('\n');
    };
    put(header);
    QStringList rule;
    for (qsizetype width : widths)
        rule << QString(width, QLatin1Char('-'));
    put(rule);
    for (const QStringList& line : rows)
        put(line);
    return text;
}

// With no rows the table still has its header and rule and CSV its header line, but JSON Lines
// gives empty text.
QString FormatRows(const QList<RunRecord>& rows, HistoryFormat format) {
    QString text;
    switch (format) {
    case HistoryFormat::Table:
        return Table(rows);
    case HistoryFormat::Csv:
        text = CsvHeader();
        for (const RunRecord& row : rows)
            text += CsvLine(row);
        return text;
    case HistoryFormat::Jsonl:
        for (const RunRecord& row : rows)
            text += JsonLine(row);
        return text;
    }
    return text;
}
