// The records are a small text file, one run a line, its fields separated by tabs and each
// percent-encoded, so that no path or identity can break a line. It is small and rewritten
// whole, through a file beside it that replaces it only once complete.
#include "app/unfinished_run.h"

#include <QFile>
#include <QSaveFile>

namespace {
const QString FileName = QStringLiteral("UnfinishedRuns.txt");
constexpr int FieldCount = 9;

QByteArray Encoded(const QByteArray& value) {
    return value.toPercentEncoding();
}

QByteArray Encoded(const QString& value) {
    return Encoded(value.toUtf8());
}

QByteArray LineOf(const UnfinishedRun& run) {
    const QList<QByteArray> fields{Encoded(run.Port),
                                   Encoded(run.Address),
                                   Encoded(run.Cid),
                                   Encoded(run.Serial),
                                   Encoded(run.BackupPath),
                                   QByteArray::number(int(run.Stretch)),
                                   QByteArray::number(run.BlockNo),
                                   QByteArray::number(run.BlockCount),
                                   Encoded(run.Started.toUTC().toString(Qt::ISODateWithMs))};
    return fields.join('\t');
}

// A line that is not a record (a damaged file) is passed over.
std::optional<UnfinishedRun> RunOf(const QByteArray& line) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() != FieldCount)
        return std::nullopt;
    bool stretchOk = false;
    bool blockOk = false;
    bool countOk = false;
    UnfinishedRun run;
    run.Port = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]));
    run.Address = QByteArray::fromPercentEncoding(fields[1]);
    run.Cid = QByteArray::fromPercentEncoding(fields[2]);
    run.Serial = QByteArray::fromPercentEncoding(fields[3]);
    run.BackupPath = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[4]));
    const int stretch = fields[5].toInt(&stretchOk);
    run.BlockNo = fields[6].toInt(&blockOk);
    run.BlockCount = fields[7].toInt(&countOk);
    run.Started = QDateTime::fromString(
        QString::fromUtf8(QByteArray::fromPercentEncoding(fields[8])), Qt::ISODateWithMs);
    if (!stretchOk || !blockOk || !countOk || run.Port.isEmpty() || run.Address.isEmpty() ||
        stretch < 0 || stretch > int(EngineStretch::BackupRestore))
        return std::nullopt;
    run.Stretch = EngineStretch(stretch);
    return run;
}

bool SamePlace(const UnfinishedRun& run, const QString& port, const QByteArray& address) {
    return run.Port == port && run.Address == address;
}
} // namespace

UnfinishedRuns::UnfinishedRuns(QString folder) : FFolder(std::move(folder)) {}

QString UnfinishedRuns::Path() const {
    return FFolder + FileName;
}

QList<UnfinishedRun> UnfinishedRuns::Load() const {
    QList<UnfinishedRun> runs;
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (const std::optional<UnfinishedRun> run = RunOf(line.trimmed()))
            runs << *run;
    }
    return runs;
}

void UnfinishedRuns::Save(const QList<UnfinishedRun>& runs) {
    FProblem.clear();
    if (runs.isEmpty()) {
        if (QFile::exists(Path()) && !QFile::remove(Path()))
            FProblem = QStringLiteral("%1 cannot be removed").arg(Path());
        return;
    }
    QSaveFile file(Path());
    if (!file.open(QIODevice::WriteOnly)) {
        FProblem = file.errorString();
        return;
    }
    for (const UnfinishedRun& run : runs)
        file.write(LineOf(run) + '\n');
    // A write that failed at its flush is seen only here: commit() would keep the old file.
    if (!file.flush() || !file.commit())
        FProblem = file.errorString();
}

std::optional<UnfinishedRun> UnfinishedRuns::Find(const QString& port,
                                                  const QByteArray& address) const {
    for (const UnfinishedRun& run : Load())
        if (SamePlace(run, port, address))
            return run;
    return std::nullopt;
}

std::optional<UnfinishedRun> UnfinishedRuns::FindByIdentity(const QByteArray& cid,
                                                            const QByteArray& serial) const {
    if (cid.isEmpty() && serial.isEmpty())
        return std::nullopt;
    std::optional<UnfinishedRun> latest;
    for (const UnfinishedRun& run : Load()) {
        if (run.Cid == cid && run.Serial == serial && (!latest || latest->Started < run.Started))
            latest = run;
    }
    return latest;
}

void UnfinishedRuns::Record(const UnfinishedRun& run) {
    QList<UnfinishedRun> runs = Load();
    runs.removeIf(
        [&run](const UnfinishedRun& kept) { return SamePlace(kept, run.Port, run.Address); });
    runs << run;
    Save(runs);
}

void UnfinishedRuns::Finish(const QString& port, const QByteArray& address) {
    QList<UnfinishedRun> runs = Load();
    if (runs.removeIf([&](const UnfinishedRun& kept) { return SamePlace(kept, port, address); }) >
        0)
        Save(runs);
}
