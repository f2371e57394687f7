#pragma once
// Runs that saved a unit's settings and did not put them back: one record per port and address,
// made when the backup is saved, brought up to date at each stretch and dropped once the restore
// is done. The next upload or restore there reads it, so that a unit left with the new firmware's
// defaults gets its own settings back from the backup the interrupted run made.
#include "app/engine_outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct UnfinishedRun {
    QString Port;       // the device the unit was on ("/dev/ttyUSB0", "COM3")
    QByteArray Address; // the address the run used, four digits
    QByteArray Cid;     // the unit's identity as read before the download; empty when unknown
    QByteArray Serial;
    QString BackupPath;                          // the backup of its settings
    EngineStretch Stretch = EngineStretch::Idle; // the last stretch the run reached
    int BlockNo = 0;                             // in the download: the last block sent
    int BlockCount = 0;
    QDateTime Started;
};

class UnfinishedRuns {
public:
    // The records kept in `folder` (the program's directory, with its trailing separator).
    explicit UnfinishedRuns(QString folder);

    std::optional<UnfinishedRun> Find(const QString& port, const QByteArray& address) const;
    // The latest record of the unit with this identity, whichever port or address it was on;
    // nothing when both are empty.
    std::optional<UnfinishedRun> FindByIdentity(const QByteArray& cid,
                                                const QByteArray& serial) const;
    // Made at the backup and brought up to date at each stretch: it replaces the record of the
    // same port and address.
    void Record(const UnfinishedRun& run);
    // The restore there is done.
    void Finish(const QString& port, const QByteArray& address);

    // Why the last Record or Finish could not be kept; empty when it was.
    QString Problem() const { return FProblem; }
    // The file that holds the records: the upload history's.
    QString Path() const;

private:
    QString FFolder;
    QString FProblem;
};
