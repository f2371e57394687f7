// A backup file read back for --restore: which files are sent as they are, and which are refused
// before anything is opened, naming the line and the reason in plain words.
#include "app/backup_lines.h"
#include "support/not_a_file.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

using Lines = QList<QByteArray>;

// Ends each line with CR LF, the last one included.
QByteArray Joined(const Lines& lines) {
    return lines.join("\r\n") + "\r\n";
}

// As an upload writes it.
const Lines Backup{"FAC=E ", "EID=MMK3-4410", "UIF=0.950", "UFQ=433.1000", "AMP=3", "FAC=D "};

} // namespace

// Each test writes something under a name in the shared temporary directory, calls ReadBackupFile
// on it and compares both halves of the result. Either Problem is empty and Lines holds the
// commands, or Problem gives the reason and Lines is empty.
class TstBackupLines : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

private slots:
    void readBack_data();
    void readBack();
    void notAFileIsNeverOpened_data();
    void notAFileIsNeverOpened();
};

void TstBackupLines::readBack_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Lines>("lines");     // what is sent, when the file is taken
    QTest::addColumn<QString>("problem"); // after "PATH", when it is refused

    // The blank that ends "FAC=E " and "FAC=D " has to come back too: lines are compared byte for
    // byte, so trimming them would fail here.
    QTest::newRow("an upload's backup") << Joined(Backup) << Backup << QString();
    QTest::newRow("settings only, no factory mode")
        << Joined({"UFQ=433.1000", "AMP=3"}) << Lines{"UFQ=433.1000", "AMP=3"} << QString();
    // join puts no line end after the last command, so this row also covers a file whose last line
    // is not ended.
    QTest::newRow("LF line ends") << Backup.join("\n") << Backup << QString();
    // Four characters of "CID=" and 146 more make 150, exactly the limit named in the refusal; the
    // later row adds one to make 151.
    const QByteArray longest = "CID=" + QByteArray(146, 'x');
    QTest::newRow("a setting of the longest a backup holds")
        << Joined({longest}) << Lines{longest} << QString();
    // An editor's mark, passed over: the first line is a line like any other.
    QTest::newRow("UTF-8 byte-order mark")
        << "\xEF\xBB\xBF" + Joined(Backup) << Backup << QString();

    // Only the two leading bytes are UTF-16 here, the rest being plain text, so the mark alone
    // must be enough for a refusal.
    QTest::newRow("UTF-16 byte-order mark")
        << "\xFF\xFE" + Joined(Backup) << Lines()
        << " is saved as UTF-16 text; a backup file is plain text, one set command a line";
    // The line named is the "FAC=E " left open, not the end of the file where its lack of a close
    // is found.
    QTest::newRow("factory mode never left")
        << Joined({"FAC=E ", "UIF=0.950", "UFQ=433.1000"}) << Lines()
        << ", line 1: \"FAC=E \" is not closed by a \"FAC=D \" after it: the unit would be left "
           "in factory mode";
    QTest::newRow("factory mode entered again and not left")
        << Joined(Backup + Lines{"FAC=E ", "UIF=0.950"}) << Lines()
        << ", line 7: \"FAC=E \" is not closed by a \"FAC=D \" after it: the unit would be left "
           "in factory mode";
    // The complete pair that follows does not help: what counts is whether factory mode is on at
    // the parameter's own line.
    QTest::newRow("a factory parameter before factory mode")
        << Joined({"UIF=0.950", "FAC=E ", "FAC=D "}) << Lines()
        << ", line 1: UIF is a factory parameter, which the unit takes only between \"FAC=E \" "
           "and \"FAC=D \"";
    QTest::newRow("a factory parameter after factory mode")
        << Joined({"FAC=E ", "FAC=D ", "EID=MMK3-4410"}) << Lines()
        << ", line 3: EID is a factory parameter, which the unit takes only between \"FAC=E \" "
           "and \"FAC=D \"";
    QTest::newRow("one character longer than a backup holds")
        << Joined({"UFQ=433.1000", longest + "x"}) << Lines()
        << ", line 2: longer than any set command can be (more than 150 characters)";
    // Factory mode is closed properly, leaving the length as the only fault. The message does not
    // quote the line, which would put a megabyte into it.
    QTest::newRow("a line of a megabyte")
        << Joined({"FAC=E ", "UFQ=" + QByteArray(1 << 20, '1'), "FAC=D "}) << Lines()
        << ", line 2: longer than any set command can be (more than 150 characters)";
    // Never written to the terminal as they are.
    QTest::newRow("control characters and bytes beyond ASCII")
        << Joined({"UFQ=433.1000", "\x1B[2J\xC3\xA9t\x7F"}) << Lines()
        << ", line 2: neither a set command (such as \"UFQ=451.2500\") nor \"FAC=E \" or "
           "\"FAC=D \": \"\\x1B[2J\\xC3\\xA9t\\x7F\"";
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow:
    // joined up, the A of AMP would become part of \xBF. The mark is passed over only at the start
    // of the file.
    QTest::newRow("a byte-order mark further on")
        << Joined({"UFQ=433.1000", "\xEF\xBB\xBF"
                                   "AMP=3"})
        << Lines()
        << ", line 2: neither a set command (such as \"UFQ=451.2500\") nor \"FAC=E \" or "
           "\"FAC=D \": \"\\xEF\\xBB\\xBFAMP=3\"";
    QTest::newRow("only a byte-order mark")
        << QByteArray("\xEF\xBB\xBF") << Lines() << " holds no settings";
}

void TstBackupLines::readBack() {
    QFETCH(QByteArray, text);
    QFETCH(Lines, lines);
    QFETCH(QString, problem);
    // The row's name is part of the file name, so rows sharing the directory do not overwrite each
    // other.
    const QString path =
        FDir.filePath(QStringLiteral("Backup-0001-%1.txt").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    // Closing flushes the buffered bytes to disk; without it the reader could find the file empty
    // or cut short.
    file.close();

    const BackupFileLines read = ReadBackupFile(path);
    QCOMPARE(read.Problem, problem.isEmpty() ? QString() : path + problem);
    // A refused file gives nothing to send.
    QCOMPARE(read.Lines, lines);
}

// Its open would wait for a writer for ever.
void TstBackupLines::notAFileIsNeverOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    for (const NotAFile& kind : NotAFileKinds())
        QTest::newRow(qPrintable(kind.Kind)) << kind.Kind << kind.Reason;
}

void TstBackupLines::notAFileIsNeverOpened() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // The kind names the path as well, so each row makes its object where nothing stands yet.
    const QString path = FDir.filePath(QStringLiteral("Backup-0001-%1.txt").arg(kind));
    QVERIFY(MakeNotAFile(kind, path));
    const BackupFileLines read = ReadBackupFile(path);
    QCOMPARE(read.Problem, QStringLiteral("Cannot open file %1: %2").arg(path, reason));
    QVERIFY(read.Lines.isEmpty());
}

QTEST_GUILESS_MAIN(TstBackupLines)
#include "tst_backup_lines.moc"
