// What the unit sent before a command never counts as the reply to it, also when the port still
// holds some of it unread: after a burst longer than one read of the port.
#include "link/scomm2.h"
#include "support/pty_pair.h"

#include <QtTest>

class TestStaleInput : public QObject {
    Q_OBJECT
private slots:
    void replyStandsAlone_data();
    void replyStandsAlone();
};

void TestStaleInput::replyStandsAlone_data() {
    QTest::addColumn<QByteArray>("before"); // sent by the unit before the command
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("a short line") << QByteArray(">0001/UFQ=451.2500\r\n");
    // Far more than one read takes: the rest stays in the port after the buffer is full.
    QTest::newRow("a burst of garbage") << QByteArray(3000, 'y');
    QTest::newRow("a burst of line ends") << QByteArray(2000, '\n');
}

void TestStaleInput::replyStandsAlone() {
    QFETCH(QByteArray, before);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    qputenv("UPLOAD_COM1", pty.SlavePath().toLocal8Bit());
    TSerialComms comms;
    comms.Errors.Show = [](const QString&) {};
    comms.Serial1.ErrorBox = [](const QString&) {};
    comms.Serial1.SetPortOpen(true);
    QVERIFY(comms.Serial1.PortOpen());

    if (!before.isEmpty()) {
        pty.Write(before);
        QTRY_VERIFY(!comms.ReplyBuffer.isEmpty());
        QTest::qWait(100); // all of it has reached the port
    }
    comms.SendDeviceMessage("0001", "RET?", true);
    QByteArray sent; // written from the event loop
    QTRY_VERIFY((sent += pty.Read(10, 5)).size() >= 11);
    QCOMPARE(sent, QByteArray("<0001/RET?\r"));
    const QByteArray reply = ">0001/RET=MERO-KOVI CTRL  2.05\r\n";
    pty.Write(reply);
    QTRY_COMPARE(comms.ReplyBuffer, reply);
    QTest::qWait(100);
    QCOMPARE(comms.ReplyBuffer, reply);
}

QTEST_MAIN(TestStaleInput)
#include "tst_stale_input.moc"
