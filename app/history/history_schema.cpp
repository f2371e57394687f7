// The layouts of the history file, each reached from the one before it by one step, never by
// dropping what is there: a file of any earlier version of the program keeps its rows.
#include "app/history/upload_history.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Version 1: the run, the unit and how the run ended.
const char* const Version1[] = {
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, kind TEXT, started TEXT, ended TEXT, "
    "station TEXT, user TEXT, program_version TEXT, port INTEGER, device TEXT, address TEXT, "
    "unit_cid TEXT, unit_serial TEXT, version_before TEXT, version_after TEXT, image TEXT, "
    "image_sha256 TEXT, block_count INTEGER, baud INTEGER, download_mode TEXT, "
    "blocks_sent INTEGER, blocks_again INTEGER, timeouts INTEGER, duration_s REAL, "
    "ending TEXT, stretch TEXT, stage TEXT, description TEXT, exit_status INTEGER, "
    "not_restored TEXT, backup_file TEXT)",
};

// Version 2: the adapter, the process (its capture entries), the lost line; and the indexes
// that the filters of --history and of the window use.
const char* const Version2[] = {
    "ALTER TABLE runs ADD COLUMN pid INTEGER",
    "ALTER TABLE runs ADD COLUMN adapter_serial TEXT",
    "ALTER TABLE runs ADD COLUMN adapter_usb_id TEXT",
    "ALTER TABLE runs ADD COLUMN line_lost INTEGER",
    "ALTER TABLE runs ADD COLUMN seconds_away REAL",
    "CREATE INDEX runs_started ON runs (started)",
    "CREATE INDEX runs_unit_serial ON runs (unit_serial)",
    "CREATE INDEX runs_unit_cid ON runs (unit_cid)",
    "CREATE INDEX runs_port_address ON runs (port, address)",
};

// Version 3: the runs that saved a unit's backup and have not put its settings back, one per
// port and address, so that the next run there (or on that unit) can make the unit whole.
const char* const Version3[] = {
    "CREATE TABLE unfinished_runs (port TEXT NOT NULL, address TEXT NOT NULL, cid BLOB, "
    "serial BLOB, backup_path TEXT, stretch INTEGER, block_no INTEGER, block_count INTEGER, "
    "started TEXT, PRIMARY KEY (port, address))",
    "CREATE INDEX unfinished_runs_unit ON unfinished_runs (cid, serial)",
};

// Version 4: what a line of stations needs to share the history on a server. Each row gets an
// identity of its own and a revision that every change counts up, whoever writes it (a program
// of an earlier version included); the revision the server has taken is kept beside it. The
// rows there are already count as not yet taken.
const char* const Version4[] = {
    "ALTER TABLE runs ADD COLUMN uid TEXT",
    "UPDATE runs SET uid = lower(hex(randomblob(16))) WHERE uid IS NULL",
    "CREATE UNIQUE INDEX runs_uid ON runs (uid)",
    "ALTER TABLE runs ADD COLUMN revision INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE runs ADD COLUMN sent_revision INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX runs_unsent ON runs (id) WHERE revision > sent_revision",
    "CREATE TRIGGER runs_new_uid AFTER INSERT ON runs WHEN NEW.uid IS NULL BEGIN "
    "UPDATE runs SET uid = lower(hex(randomblob(16))) WHERE id = NEW.id; END",
    "CREATE TRIGGER runs_changed AFTER UPDATE ON runs WHEN NEW.revision = OLD.revision AND "
    "NEW.sent_revision = OLD.sent_revision BEGIN "
    "UPDATE runs SET revision = OLD.revision + 1 WHERE id = NEW.id; END",
};

struct Step {
    const char* const* First;
    size_t Count;
};

template <size_t N> constexpr Step StepOf(const char* const (&statements)[N]) {
    return {statements, N};
}

// Step i makes version i + 1.
const Step Steps[] = {StepOf(Version1), StepOf(Version2), StepOf(Version3), StepOf(Version4)};
static_assert(std::size(Steps) == UploadHistory::SchemaVersion);

} // namespace

int UploadHistory::Version() const {
    QSqlQuery query(Database());
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool UploadHistory::Migrate() {
    // Taken for writing at once, so that of programs starting side by side on a new file one
    // makes it and the others find it made.
    if (!Run(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    bool good = Run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER)"));
    int version = good ? Version() : 0;
    if (good && version > SchemaVersion) {
        // A later program's file: its rows have columns this one does not know, which it
        // leaves alone; what it writes is still read by both.
        Run(QStringLiteral("ROLLBACK"));
        return true;
    }
    if (good && version == 0) {
        QSqlQuery count(Database());
        good = count.exec(QStringLiteral("SELECT count(*) FROM schema_version")) && count.next();
        if (good && count.value(0).toInt() == 0)
            good = Run(QStringLiteral("INSERT INTO schema_version VALUES (0)"));
    }
    for (; good && version < SchemaVersion; ++version) {
        const Step& step = Steps[version];
        for (size_t i = 0; good && i < step.Count; ++i)
            good = Run(QString::fromLatin1(step.First[i]));
        if (good)
            good = Run(QStringLiteral("UPDATE schema_version SET version = %1").arg(version + 1));
    }
    return Commit(good);
}
