// The image reader: lines as short strings, CR LF or LF, long lines cut and their rest skipped.
#include "files/image_file.h"
#include "link/error_report.h"
#include "support/hex_image.h"

#include <QTemporaryDir>
#include <QtTest>

// Writes small images to a temporary directory and reads them back through ImageFile, comparing
// the lines, the end of file and the errors raised. The table rows pair a text with its expected
// lines, or a size with its expected block count. Write uses one path for all texts, so a test
// holds one image at a time.
class TestImageFile : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

    QString Write(const QByteArray& text) {
        const QString path = FDir.filePath(QStringLiteral("image.h86"));
        // qFatal ends the run here because the QtTest check macros return without a value, which a
        // function returning a path cannot do.
        if (!HexImage::WriteFile(path, text))
            qFatal("cannot write the test image");
        return path;
    }

private slots:
    void readsLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("lines");
        const QByteArray a255(255, 'a');
        QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QList<QByteArray>{"one", "two"};
        QTest::newRow("LF") << QByteArray("one\ntwo\n") << QList<QByteArray>{"one", "two"};
        QTest::newRow("no line end at the end")
            << QByteArray("one\r\ntwo") << QList<QByteArray>{"one", "two"};
        QTest::newRow("empty lines") << QByteArray("\r\n\nx\n") << QList<QByteArray>{"", "", "x"};
        QTest::newRow("CR inside a line kept")
            << QByteArray("a\rb\r\n") << QList<QByteArray>{"a\rb"};
        QTest::newRow("255 characters whole") << a255 + "\r\nnext\r\n"
                                              << QList<QByteArray>{a255, "next"};
        QTest::newRow("longer line cut, rest skipped") << a255 + "REST OF THE LINE\r\nnext\n"
                                                       << QList<QByteArray>{a255, "next"};
        // The cut falls between the 255th character and the CR LF, so both must be skipped as the
        // rest of the line, not read as an extra empty one.
        QTest::newRow("CR as the 256th character")
            << a255 + "\r\nnext" << QList<QByteArray>{a255, "next"};
        QTest::newRow("line of 10000 characters")
            << QByteArray(10000, 'b') + "\nnext\n"
            << QList<QByteArray>{QByteArray(255, 'b'), "next"};
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
    }
    void readsLines() {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, lines);
        ImageFile image;
        image.Open(Write(text));
        QList<QByteArray> read;
        // Reads at most one line more than expected: a surplus line still fails the comparison,
        // and a reader that never reports the end cannot loop forever.
        while (!image.AtEnd() && read.size() <= lines.size())
            read.append(image.ReadLine());
        QCOMPARE(read, lines);
        QVERIFY(image.AtEnd());
        image.Close();
        QVERIFY(!image.IsOpen());
    }

    void reopeningStartsAgain() {
        ImageFile image;
        const QString path = Write("first\nsecond\n");
        image.Open(path);
        QCOMPARE(image.ReadLine(), QByteArray("first"));
        // Opened again without Close while "second" is still unread.
        image.Open(path);
        QCOMPARE(image.ReadLine(), QByteArray("first"));
    }

    void failuresRaiseIoError() {
        ImageFile image;
        QVERIFY_THROWS_EXCEPTION(IoError, image.Open(FDir.filePath(QStringLiteral("none.h86"))));
        QVERIFY(!image.IsOpen());
        QVERIFY_THROWS_EXCEPTION(IoError, image.Open(FDir.path())); // a directory
        QVERIFY_THROWS_EXCEPTION(IoError, image.ReadLine());        // nothing open
    }

    void blockCountEstimate_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("blocks");
        QTest::newRow("36000 bytes") << qint64(36000) << 100;
        // Whole blocks only: 359 / 360 rounds down to 0.
        QTest::newRow("359 bytes") << qint64(359) << 0;
        QTest::newRow("360 bytes") << qint64(360) << 1;
        // 40000 blocks exceed the signed 16-bit maximum of 32767, so the count wraps to 40000 -
        // 65536 = -25536.
        QTest::newRow("kept in 16 bits") << qint64(360) * 40000 << 40000 - 65536;
    }
    void blockCountEstimate() {
        QFETCH(qint64, size);
        QFETCH(int, blocks);
        QCOMPARE(int(EstimatedBlockCount(size)), blocks);
    }
};

QTEST_GUILESS_MAIN(TestImageFile)
#include "tst_image_file.moc"
