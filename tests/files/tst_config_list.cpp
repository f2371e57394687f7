// The configuration query list read from real files: the count line, the mnemonic rule, the
// built-in list for an unusable file, and the entries a short file leaves alone.
#include "files/config_list.h"
#include "link/error_report.h"
#include "support/hex_image.h"
#include "support/not_a_file.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Expected entries in list order: the item at index i is compared with ConfigQueries[i + 1], so
// reordering these breaks the tests even when the set of queries is the same.
const QList<QByteArray> BuiltIn{"UFQ?", "DFQ?", "UAT?", "DAT?", "AMP?", "UMU?",
                                "DMU?", "CLD?", "AFR?", "LCS?", "LCW?", "LFL?",
                                "REF?", "USA?", "DSA?", "CID?", "XRF?"};

// `count` distinct good mnemonics: AAA, AAB, ...
QList<QByteArray> Mnemonics(int count) {
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i) {
        // Counts in base 26 with the last letter fastest, 676 being 26 * 26: i = 27 gives 0, 1, 1,
        // so "ABB". The array has no terminating zero, which is why the length 3 is passed below.
        const char letters[] = {char('A' + i / 676), char('A' + i / 26 % 26), char('A' + i % 26)};
        lines.append(QByteArray(letters, 3));
    }
    return lines;
}

// The last line gets a CR LF too, so a text built here never ends in the middle of a line.
QByteArray Lines(const QList<QByteArray>& lines) {
    return lines.join("\r\n") + "\r\n";
}

QList<QByteArray> Queries(const QList<QByteArray>& mnemonics) {
    QList<QByteArray> queries;
    for (const QByteArray& m : mnemonics)
        queries.append(m + "?");
    return queries;
}

// A list whose every entry is marked, to see which entries a run leaves alone.
ConfigList MarkedList() {
    // Entries are numbered from 1, so entry 0 is left unmarked.
    ConfigList list;
    for (int i = 1; i <= ConfigCapacity; ++i)
        list.ConfigQueries[i] = "OLD" + QByteArray::number(i);
    // A count that no test expects from a read or a load: finding -5 afterwards shows that the
    // call left the count alone.
    list.ConfigCount = -5;
    return list;
}

} // namespace

// The read tests start from a marked list, so both what a call writes and what it leaves alone can
// be seen. FDir is shared by the tests: readsFile writes its MEROCONF.TXT there for each row, and
// missingFileRaisesIoError needs NOTHERE.TXT to stay absent from it.
class TestConfigList : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

private slots:
    void readsFile_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<QByteArray>>("queries"); // entries from 1 that must hold these
        const QList<QByteArray> three{"UFQ?", "DFQ?", "UAT?"};
        const QByteArray body = "UFQ\r\nDFQ\r\nUAT\r\n";

        QTest::newRow("three") << "3\r\n" + body << true << 3 << three;
        QTest::newRow("LF line ends") << QByteArray("3\nUFQ\nDFQ\nUAT\n") << true << 3 << three;
        QTest::newRow("blank before the count") << " 3\r\n" + body << true << 3 << three;
        QTest::newRow("plus sign") << "+3\r\n" + body << true << 3 << three;
        QTest::newRow("hexadecimal count") << "$3\r\n" + body << true << 3 << three;
        // With a count of 2, neither "XRF" nor the lower-case "bad" is reached. Entry 3 keeps its
        // mark, and the bad line does not make the file unusable.
        QTest::newRow("lines after the count not read")
            << QByteArray("2\r\nUFQ\r\nDFQ\r\nXRF\r\nbad\r\n") << true << 2
            << QList<QByteArray>{"UFQ?", "DFQ?", "OLD3"};
        // The last mnemonic counts although no line end follows it. The count stays 5 with only
        // two lines present, so entries 3 to 5 hold whatever the list held before.
        QTest::newRow("file ends early: count as read, rest kept")
            << QByteArray("5\r\nUFQ\r\nDFQ") << true << 5
            << QList<QByteArray>{"UFQ?", "DFQ?", "OLD3", "OLD4", "OLD5"};
        QTest::newRow("55") << Lines(QList<QByteArray>{"55"} + Mnemonics(55)) << true << 55
                            << Queries(Mnemonics(55));
        // 3 * 16 + 7 = 55, the largest count accepted; 56 is among the unusable files below.
        QTest::newRow("$37 is 55") << Lines(QList<QByteArray>{"$37"} + Mnemonics(55)) << true << 55
                                   << Queries(Mnemonics(55));

        // Unusable: the built-in list.
        auto unusable = [&](const char* name, const QByteArray& text) {
            // Eighteen entries are compared: the 17 built-in ones, then the mark in entry 18,
            // which the fallback must not touch.
            QTest::newRow(name) << text << false << 17 << BuiltIn + QList<QByteArray>{"OLD18"};
        };
        unusable("count 0", "0\r\n" + body);
        unusable("count 56", Lines(QList<QByteArray>{"56"} + Mnemonics(56)));
        unusable("negative count", "-3\r\n" + body);
        unusable("count not a number", "three\r\n" + body);
        unusable("blank after the count", "3 \r\n" + body);
        unusable("empty first line", "\r\n" + body);
        unusable("empty file", "");
        unusable("more than 55 good lines", Lines(QList<QByteArray>{"0"} + Mnemonics(60)));
        // Twenty digits exceed even an unsigned 64-bit integer, so the number must be refused and
        // not wrapped or cut to a usable count.
        unusable("huge count", Lines(QList<QByteArray>{"99999999999999999999"} + Mnemonics(3)));
        // One bad line rejects the whole file: the good line before it does not leave a shortened
        // list, the built-in one is expected in full.
        unusable("lower-case line after a good one", "2\r\nUFQ\r\ndfq\r\n");
        unusable("digit", "3\r\nUFQ\r\nDF1\r\nUAT\r\n");
        unusable("trailing blank", "3\r\nUFQ\r\nDFQ \r\nUAT\r\n");
        // An empty line within the count is a bad mnemonic; it is not skipped in favour of the
        // next line.
        unusable("empty line", "3\r\nUFQ\r\n\r\nUAT\r\n");
        unusable("four letters", "3\r\nUFQ\r\nDFQQ\r\nUAT\r\n");
    }
    void readsFile() {
        QFETCH(QByteArray, text);
        QFETCH(bool, fromFile);
        QFETCH(int, count);
        QFETCH(QList<QByteArray>, queries);
        const QString path = FDir.filePath(QStringLiteral("MEROCONF.TXT"));
        QVERIFY(HexImage::WriteFile(path, text));
        // A new list for each row, so that no entry read from an earlier row's file can satisfy
        // this one.
        ConfigList list = MarkedList();
        QCOMPARE(list.ReadListFile(path), fromFile);
        QCOMPARE(int(list.ConfigCount), count);
        for (int i = 0; i < queries.size(); ++i)
            QCOMPARE(list.ConfigQueries[i + 1], queries.at(i));
    }

    void builtInList() {
        ConfigList list = MarkedList();
        list.LoadDefaultConfigList();
        QCOMPARE(int(list.ConfigCount), 17);
        for (int i = 0; i < BuiltIn.size(); ++i)
            QCOMPARE(list.ConfigQueries[i + 1], BuiltIn.at(i));
        QCOMPARE(list.ConfigQueries[18], QByteArray("OLD18"));
    }

    void mnemonicRule_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("bad");
        QTest::newRow("UFQ") << QByteArray("UFQ") << false;
        QTest::newRow("A and Z") << QByteArray("AZA") << false;
        // "@" and "[" are the direct neighbours of "A" and "Z" in ASCII, so these two rows catch a
        // range check that is off by one at either end.
        QTest::newRow("@ below A") << QByteArray("A@A") << true;
        QTest::newRow("[ above Z") << QByteArray("AA[") << true;
        QTest::newRow("lower case") << QByteArray("ufq") << true;
        QTest::newRow("two letters") << QByteArray("UF") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("leading blank") << QByteArray(" UF") << true;
        // The hexadecimal escape ends before "U", which is no hexadecimal digit, so the line is
        // three bytes long and fails for its letter, not its length. Byte 0xC4 is negative where
        // char is signed and must still count as bad.
        QTest::newRow("letter with accent") << QByteArray("\xC4UF") << true;
    }
    void mnemonicRule() {
        QFETCH(QByteArray, line);
        QFETCH(bool, bad);
        QCOMPARE(IsBadMnemonic(line), bad);
    }

    void badLetter() {
        QVERIFY(!IsBadLetter("A"));
        QVERIFY(!IsBadLetter("Z"));
        QVERIFY(IsBadLetter("a"));
        // An empty text has no letter to test and counts as bad.
        QVERIFY(IsBadLetter(""));
    }

    void missingFileRaisesIoError() {
        ConfigList list = MarkedList();
        QVERIFY_THROWS_EXCEPTION(IoError, list.ReadListFile(FDir.filePath("NOTHERE.TXT")));
        // The exception must leave the list as it was: the built-in list replaces a file with
        // unusable content, not one that cannot be opened.
        QCOMPARE(int(list.ConfigCount), -5);
    }

    // Refused by its kind, never opened: a FIFO's open would wait for a writer for ever.
    void notAFileRaisesIoError_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        for (const NotAFile& kind : NotAFileKinds())
            QTest::newRow(qPrintable(kind.Kind)) << kind.Kind << kind.Reason;
    }
    void notAFileRaisesIoError() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // A directory for each row: in FDir the name MEROCONF.TXT may already belong to the
        // regular file written by readsFile, and each kind needs the path free.
        QTemporaryDir dir;
        const QString path = dir.filePath("MEROCONF.TXT");
        QVERIFY(MakeNotAFile(kind, path));
        ConfigList list = MarkedList();
        try {
            list.ReadListFile(path);
            // Reached only when the read returns normally; QFAIL records the failure and leaves
            // the function.
            QFAIL("no error raised");
        } catch (const IoError& error) {
            QCOMPARE(error.Message(), QStringLiteral("Cannot open file %1: %2").arg(path, reason));
        }
        QCOMPARE(int(list.ConfigCount), -5);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestConfigList)
#include "tst_config_list.moc"
