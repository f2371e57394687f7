#pragma once
// The history's rows as text: a table for a person, CSV for a spreadsheet, JSON Lines for a
// script. CSV and JSON carry every column by its name; the table the ones that tell the runs
// apart.
#include "app/history/run_record.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

enum class HistoryFormat { Table, Csv, Jsonl };

// Null values are left out.
QJsonObject RecordJson(const RunRecord& record);
// The header line of CSV, then one line per row (RFC 4180 quoting), each ending in CR LF.
QString CsvHeader();
QString CsvLine(const RunRecord& record);
// One object per line, ending in LF.
QString JsonLine(const RunRecord& record);
// Columns padded to their widest value, with a header line and a rule.
QString Table(const QList<RunRecord>& rows);
// The same from the rows' cells (TableCells), for a reader that keeps no more of them.
QStringList TableCells(const RunRecord& record);
QString Table(const std::vector<QStringList>& rows);

QString FormatRows(const QList<RunRecord>& rows, HistoryFormat format);
