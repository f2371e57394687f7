// The settings backup on disk: each backup gets a file of its own, whatever files of the same
// name other programs have written or are writing at the same moment; one that cannot be
// written whole is said with the system's reason and leaves nothing behind.
#include "app/backup_file.h"
#include "link/file_size_limit.h"
#include "support/ordinary_user.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <vector>

namespace {
using Commands = QList<QByteArray>;

const QString First = QStringLiteral("Backup-0001-20261224-101500.txt");

QByteArray Content(const Commands& commands) {
    QByteArray text;
    for (const QByteArray& command : commands)
        text += command + "\r\n";
    return text;
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

Commands UnitCommands(int unit) {
    return {"FAC=E ", "EID=M" + QByteArray::number(1000 + unit), "UFQ=" + QByteArray::number(unit),
            "FAC=D "};
}
} // namespace

class TstBackupFile : public QObject {
    Q_OBJECT
private slots:
    void nameOfItsOwn_data();
    void nameOfItsOwn();
    void writersAtOnceEachKeepTheirs();
    void cannotBeWritten_data();
    void cannotBeWritten();
};

void TstBackupFile::nameOfItsOwn_data() {
    QTest::addColumn<QStringList>("taken"); // files already there, "->" for a link to nothing
    QTest::addColumn<QString>("written");
    QTest::newRow("free") << QStringList() << First;
    QTest::newRow("taken once") << QStringList{First} << "Backup-0001-20261224-101500-2.txt";
    QTest::newRow("taken several times") << QStringList{First, "Backup-0001-20261224-101500-2.txt",
                                                        "Backup-0001-20261224-101500-3.txt"}
                                         << "Backup-0001-20261224-101500-4.txt";
    // A name is taken by whatever stands there; a link is not written through.
    QTest::newRow("a link to nothing")
        << QStringList{"->" + First} << "Backup-0001-20261224-101500-2.txt";
    // The name itself when it is free, whatever numbered names are there.
    QTest::newRow("a later number only")
        << QStringList{"Backup-0001-20261224-101500-2.txt"} << First;
}

void TstBackupFile::nameOfItsOwn() {
    QFETCH(QStringList, taken);
    QFETCH(QString, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : taken) {
        if (name.startsWith("->")) {
            QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath(name.mid(2))));
            continue;
        }
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("another unit's\r\n") > 0);
    }

    const Commands commands = UnitCommands(1);
    const BackupWritten backup = WriteNewBackup(dir.filePath(First), commands);
    QVERIFY2(backup.Problem.isEmpty(), qPrintable(backup.Problem));
    QCOMPARE(backup.Path, dir.filePath(written));
    QCOMPARE(Read(backup.Path), Content(commands));
    // Nothing else was touched, and nothing was left beside them.
    for (const QString& name : taken) {
        if (!name.startsWith("->"))
            QCOMPARE(Read(dir.filePath(name)), QByteArray("another unit's\r\n"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), taken.size() + 1);
    QVERIFY(!QFileInfo::exists(dir.filePath("gone")));
}

// Programs side by side back up units at the same address in the same second: every backup
// is kept whole, each in a file of its own.
void TstBackupFile::writersAtOnceEachKeepTheirs() {
    constexpr int Writers = 8;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<BackupWritten> results(Writers);
    {
        std::vector<std::jthread> writers;
        for (int i = 0; i < Writers; ++i)
            writers.emplace_back(
                [&, i] { results[i] = WriteNewBackup(dir.filePath(First), UnitCommands(i)); });
    }

    QSet<QString> paths;
    for (int i = 0; i < Writers; ++i) {
        QVERIFY2(results[i].Problem.isEmpty(), qPrintable(results[i].Problem));
        paths << results[i].Path;
        QCOMPARE(Read(results[i].Path), Content(UnitCommands(i)));
    }
    QCOMPARE(paths.size(), Writers);
    QStringList expected{First};
    for (int n = 2; n <= Writers; ++n)
        expected << QString("Backup-0001-20261224-101500-%1.txt").arg(n);
    QStringList names = QDir(dir.path()).entryList(QDir::Files);
    names.sort();
    expected.sort();
    QCOMPARE(names, expected);
}

void TstBackupFile::cannotBeWritten_data() {
    QTest::addColumn<QString>("folder");    // below the test's own; "-" for the plain file there
    QTest::addColumn<int>("fileSizeLimit"); // -1: none
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("reason");
    // A disk that takes part of the file says nothing of its own: the rest is tried again.
    QTest::newRow("full disk, part written") << "" << 20 << false << "File too large";
    QTest::newRow("full disk, nothing written") << "" << 0 << false << "File too large";
    QTest::newRow("read-only folder") << "" << -1 << true << "Permission denied";
    QTest::newRow("missing folder") << "gone" << -1 << false << "No such file or directory";
    QTest::newRow("a plain file for the folder") << "-" << -1 << false << "Not a directory";
}

void TstBackupFile::cannotBeWritten() {
    QFETCH(QString, folder);
    QFETCH(int, fileSizeLimit);
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = dir.path();
    if (folder == "-") {
        path += "/plain";
        QFile plain(path);
        QVERIFY(plain.open(QIODevice::WriteOnly));
    } else if (!folder.isEmpty()) {
        path += "/" + folder;
    }
    const QString name = path + "/" + First;
    const Commands commands = UnitCommands(7) + UnitCommands(8);
    const auto writable = qScopeGuard([&dir] { OrdinaryUser::Share(dir.path(), true); });
    BackupWritten written;
    if (readOnly) {
        QVERIFY(OrdinaryUser::Share(dir.path()));
        const OrdinaryUser user;
        written = WriteNewBackup(name, commands);
    } else if (fileSizeLimit >= 0) {
        const FileSizeLimit limit{rlim_t(fileSizeLimit)};
        written = WriteNewBackup(name, commands);
    } else {
        written = WriteNewBackup(name, commands);
    }
    QCOMPARE(written.Path, name);
    QVERIFY2(written.Problem.contains(reason), qPrintable(written.Problem));
    // Neither the reserved name nor the save file's temporary is left.
    const QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, folder == "-" ? QStringList{"plain"} : QStringList());
}

QTEST_GUILESS_MAIN(TstBackupFile)
#include "tst_backup_file.moc"
