// TSerial on a live line: bytes out and in, the transmit queue's bound, the events it raises,
// the framing of messages, and a line whose other end goes away.
#include "link/pty_serial_fixture.h"

#include <QCoreApplication>
#include <QTest>

Q_DECLARE_METATYPE(eOpModes)

class TstSerialIo : public QObject {
    Q_OBJECT
private slots:
    void WrittenBytesArriveAtRate_data();
    void WrittenBytesArriveAtRate();
    void FullTransmitQueueLosesBytes();
    void ClosingDiscardsPendingOutput();
    void ReadTextStopsAtZeroByte();
    void RxNormalRaisesOnePerNotification();
    void NotificationOfOtherDeviceIgnored();
    void BurstBeyondReceiveQueue_data();
    void BurstBeyondReceiveQueue();
    void Framing_data();
    void Framing();
    void FramedMessagesFromLine();
    void FramedModeWithoutHandlerReadsNothing();
    void VanishedLineStopsNotifications();
};

// The rates run from 300 to 57600, so both the slow and the fast end are tried with real bytes.
void TstSerialIo::WrittenBytesArriveAtRate_data() {
    QTest::addColumn<int>("rate");
    for (int rate : {300, 1200, 9600, 19200, 38400, 57600})
        QTest::addRow("%d", rate) << rate;
}

void TstSerialIo::WrittenBytesArriveAtRate() {
    QFETCH(int, rate);
    PtySerial f;
    f.Serial.SetBaudrate(static_cast<uint16_t>(rate));
    f.Serial.SetPortOpen(true);
    QVERIFY(f.Serial.PortOpen());
    // The length is given because the text holds a zero byte: ten characters up to the question
    // mark, then CR, zero and 0xFF make 13. These last three are the ones a line that is not raw,
    // or code that treats the bytes as text, would change or lose.
    const QByteArray bytes("<0001/RET?\r\x00\xff", 13);
    for (char c : bytes)
        f.Serial.WriteByte(static_cast<uint8_t>(c));

    QCOMPARE(f.Received(bytes.size()), bytes);
    QCOMPARE(f.Pty->LineRate(), rate);
}

// Fills the queue past its size, then lets it drain: the first bytes in are kept, the later ones
// are dropped without a wait, and the port works on afterwards.
void TstSerialIo::FullTransmitQueueLosesBytes() {
    PtySerial f;
    f.Serial.SetTxQueueSize(16);
    f.Serial.SetPortOpen(true);
    int txEmpty = 0;
    f.Serial.OnTxEmpty = [&](TSerial*) { ++txEmpty; };
    const QByteArray bytes = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (char c : bytes) // no event loop runs in between: the queue only fills
        f.Serial.WriteByte(static_cast<uint8_t>(c));
    // Of the 36 bytes written, 16 fit and the other 20 are gone.
    QCOMPARE(f.Serial.TxWaiting(), 16);

    // Waiting for the bytes runs the event loop, which is what sends the queue. "0123456789abcdef"
    // comes out, so the overflow did not overwrite older bytes.
    QCOMPARE(f.Received(16), bytes.left(16));
    QTRY_VERIFY_WITH_TIMEOUT(txEmpty > 0, 5000);
    QCOMPARE(f.Serial.TxWaiting(), 0);
    // A short wait that must end with nothing: the dropped bytes are not sent later either.
    QCOMPARE(f.Received(1, 300), QByteArray());

    f.Serial.WriteByte('!'); // room again once the queue has emptied
    QCOMPARE(f.Received(1), QByteArray("!"));
}

void TstSerialIo::ClosingDiscardsPendingOutput() {
    PtySerial f;
    f.Serial.SetPortOpen(true);
    for (char c : QByteArray("never sent"))
        f.Serial.WriteByte(static_cast<uint8_t>(c));
    // Nothing has been sent yet because no event loop ran since the writes. Without this check the
    // test could pass with an empty queue.
    QVERIFY(f.Serial.TxWaiting() > 0);

    f.Serial.SetPortOpen(false);

    QCOMPARE(f.Received(1, 300), QByteArray());
    QCOMPARE(f.Serial.TxWaiting(), 0);
    f.Serial.WriteByte('x'); // to the stale device: lost, and nothing breaks
    QCOMPARE(f.Received(1, 300), QByteArray());
}

void TstSerialIo::ReadTextStopsAtZeroByte() {
    PtySerial f;
    f.Serial.SetPortOpen(true);
    // The explicit length carries the zero byte along: three characters, the zero and two more.
    f.Pty->Write(QByteArray(">ab\0cd", 6));
    QTRY_COMPARE_WITH_TIMEOUT(f.Serial.RxWaiting(), 6, 5000);

    QByteArray text = "old";
    // The result counts the bytes taken from the queue, 6, while the text ends before the zero
    // byte and so has 3. The old content is replaced, not extended.
    QCOMPARE(f.Serial.ReadText(text), 6);
    QCOMPARE(text, QByteArray(">ab"));

    QCOMPARE(f.Serial.ReadText(text), 0); // nothing waiting: the text stays
    QCOMPARE(text, QByteArray(">ab"));

    f.Serial.SetPortOpen(false);
    QVERIFY(f.Serial.ReadText(text) <= 0); // closed: the text stays
    QCOMPARE(text, QByteArray(">ab"));
}

// The event only tells that data is there. The test checks that it comes per notification and that
// the bytes stay in the queue until the handler reads them.
void TstSerialIo::RxNormalRaisesOnePerNotification() {
    PtySerial f;
    f.Serial.SetPortOpen(true);
    int rxEvents = 0;
    f.Serial.OnRxData = [&](TSerial*) { ++rxEvents; };
    const QByteArray bytes(200, 'r');
    f.Pty->Write(bytes);

    QTRY_COMPARE_WITH_TIMEOUT(f.Serial.RxWaiting(), 200, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rxEvents > 0, 5000);
    // Delivers notifications still in the event queue, so that both counters are settled before
    // they are compared.
    QCoreApplication::processEvents();
    QVERIFY(rxEvents <= f.Notifications.Count);
    QVERIFY(rxEvents < 10);              // one per chunk the driver took in, not one per byte
    QCOMPARE(f.Serial.RxWaiting(), 200); // the handler reads, not the component
    QByteArray text;
    QCOMPARE(f.Serial.ReadText(text), 200);
}

// A notification still queued for a device closed since carries that device's identifier.
void TstSerialIo::NotificationOfOtherDeviceIgnored() {
    PtySerial f;
    f.Serial.SetPortOpen(true);
    int rxEvents = 0;
    f.Serial.OnRxData = [&](TSerial*) { ++rxEvents; };
    // With no receiver the driver stops notifying the component, so the events sent by hand below
    // are the only ones that can raise OnRxData.
    f.Serial.Comm().EnableCommNotification(f.Serial.DeviceId(), nullptr, 0, 0);
    f.Pty->Write("data");
    QTRY_COMPARE_WITH_TIMEOUT(f.Serial.RxWaiting(), 4, 5000);

    CommNotifyEvent otherDevice(f.Serial.DeviceId() + 1, CN_EVENT);
    // sendEvent delivers at once and does not take ownership, so events on the stack are fine and
    // no event loop is needed before the check.
    QCoreApplication::sendEvent(&f.Serial, &otherDevice);
    CommNotifyEvent otherKind(f.Serial.DeviceId(), 1);
    QCoreApplication::sendEvent(&f.Serial, &otherKind);
    // The two ignored events must not use up the driver's pending event either, or the matching
    // one below would find nothing to report.
    QCOMPARE(rxEvents, 0);

    CommNotifyEvent ours(f.Serial.DeviceId(), CN_EVENT);
    QCoreApplication::sendEvent(&f.Serial, &ours);
    QCOMPARE(rxEvents, 1);
    // The same notification again, with no new data: the component asks the driver what happened,
    // and the first delivery has already cleared that.
    QCoreApplication::sendEvent(&f.Serial, &ours); // the event was read and cleared
    QCOMPARE(rxEvents, 1);
}

void TstSerialIo::BurstBeyondReceiveQueue_data() {
    QTest::addColumn<eOpModes>("mode");
    QTest::newRow("rxNormal") << rxNormal;
    QTest::newRow("rxMessage") << rxMessage;
}

// More than the receive queue holds arrives at once; reading as the handlers do (one ReadText
// per notification, or the framing loop) still gets all of it.
void TstSerialIo::BurstBeyondReceiveQueue() {
    QFETCH(eOpModes, mode);
    PtySerial f;
    // Far smaller than the burst, so the bytes can only arrive complete if reading makes room for
    // the rest again and again.
    f.Serial.SetRxQueueSize(256);
    f.Serial.SetRxEventMode(mode);
    f.Serial.SetMessageStartChar('>');
    f.Serial.SetMessageEndChar('\n');
    QByteArray received;
    // Both handlers are set in both rows and add to the same buffer; the event mode decides which
    // of them is called.
    f.Serial.OnRxData = [&](TSerial* sender) {
        QByteArray chunk;
        if (sender->ReadText(chunk) > 0)
            received += chunk;
    };
    f.Serial.OnMessage = [&](TSerial*, const QByteArray& message) { received += message; };
    f.Serial.SetPortOpen(true);
    QByteArray burst;
    // Each line is '>' + 97 padded characters + CR LF = 100 bytes, so the burst is 4000 bytes
    // against a queue of 256. A line stays below the 255 characters at which framing cuts, and
    // nothing stands between lines, so the joined messages equal the burst.
    for (int i = 0; i < 40; ++i)
        burst += '>' + QByteArray::number(i).rightJustified(97, '.') + "\r\n";

    f.Pty->Write(burst);

    QTRY_COMPARE_WITH_TIMEOUT(received.size(), burst.size(), 10000);
    QCOMPARE(received, burst);
}

// The rows show the states: 1 while a message is collected, 2 while trailing characters are
// outstanding, 3 once it was delivered. The buffer keeps a delivered message until the next start
// character.
void TstSerialIo::Framing_data() {
    QTest::addColumn<char>("start");
    QTest::addColumn<char>("end");
    QTest::addColumn<int>("appendCount");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("buffer"); // afterwards

    QTest::newRow("noise around a message")
        << '>' << '\n'
        << 0 << QByteArray("xx>ab\nyy") << QByteArrayList{">ab\n"} << 3 << QByteArray(">ab\n");
    QTest::newRow("two trailing characters")
        << '>' << '\n'
        << 2 << QByteArray(">a\n12") << QByteArrayList{">a\n12"} << 3 << QByteArray(">a\n12");
    // While trailing characters are counted, the start and end characters have no special meaning:
    // '>' and the line feed are simply the two that were due.
    QTest::newRow("start among trailing characters")
        << '>' << '\n'
        << 2 << QByteArray(">a\n>\n") << QByteArrayList{">a\n>\n"} << 3 << QByteArray(">a\n>\n");
    QTest::newRow("trailing characters outstanding")
        << '>' << '\n'
        << 2 << QByteArray(">a\n1") << QByteArrayList{} << 2 << QByteArray(">a\n1");
    // The start character in mid-message throws away what was collected: ">ab" is dropped and only
    // ">cd" with its line end is delivered.
    QTest::newRow("second start restarts")
        << '>' << '\n'
        << 0 << QByteArray(">ab>cd\n") << QByteArrayList{">cd\n"} << 3 << QByteArray(">cd\n");
    QTest::newRow("end while idle ignored")
        << '>' << '\n'
        << 0 << QByteArray("\nq>a\n\n") << QByteArrayList{">a\n"} << 3 << QByteArray(">a\n");
    QTest::newRow("several messages") << '>' << '\n'
                                      << 0 << QByteArray(">a\n-->b\n>c")
                                      << QByteArrayList{">a\n", ">b\n"} << 1 << QByteArray(">c");
    // The start character is tested first, so each '#' begins a new message and none ends one. The
    // buffer finishes with the last '#' and the c after it.
    QTest::newRow("start equals end")
        << '#' << '#' << 0 << QByteArray("#a#b#c") << QByteArrayList{} << 1 << QByteArray("#c");
    // 302 characters in all. At 255 the message is delivered as it stands, '>' and 254 times a,
    // without its end character; the rest is skipped like noise.
    const QByteArray longMessage = '>' + QByteArray(300, 'a') + '\n';
    QTest::newRow("cut at 255") << '>' << '\n'
                                << 0 << longMessage << QByteArrayList{longMessage.left(255)} << 3
                                << longMessage.left(255);
    // 1 + 253 + 1 = 255 characters, so the end character takes the last place and none is left for
    // the three trailing ones.
    const QByteArray fullMessage = '>' + QByteArray(253, 'a') + '\n';
    QTest::newRow("full, trailing dropped")
        << '>' << '\n'
        << 3 << fullMessage + "xyz" << QByteArrayList{fullMessage} << 3 << fullMessage;
}

void TstSerialIo::Framing() {
    QFETCH(char, start);
    QFETCH(char, end);
    QFETCH(int, appendCount);
    QFETCH(QByteArray, received);
    QFETCH(QByteArrayList, messages);
    QFETCH(int, state);
    QFETCH(QByteArray, buffer);
    TSerial serial;
    serial.SetMessageStartChar(start);
    serial.SetMessageEndChar(end);
    serial.SetMessageAppendCount(static_cast<uint16_t>(appendCount));
    QByteArrayList delivered;
    // Records the state as the handler sees it: it must already be 3 during the call, not only
    // after it.
    QList<int> stateAtDelivery;
    serial.OnMessage = [&](TSerial* sender, const QByteArray& message) {
        delivered << message;
        stateAtDelivery << sender->MessageState();
    };

    // Feeds the framing directly, one character at a time, so no port, driver or event loop takes
    // part.
    for (char c : received)
        serial.FrameCharacter(c);

    QCOMPARE(delivered, messages);
    QCOMPARE(stateAtDelivery, QList<int>(messages.size(), 3));
    QCOMPARE(int(serial.MessageState()), state);
    QCOMPARE(serial.MessageBuffer(), buffer);
}

void TstSerialIo::FramedMessagesFromLine() {
    PtySerial f;
    f.Serial.SetRxEventMode(rxMessage);
    f.Serial.SetMessageStartChar('>');
    f.Serial.SetMessageEndChar('\n');
    QByteArrayList delivered;
    f.Serial.OnMessage = [&](TSerial*, const QByteArray& message) { delivered << message; };
    int rxEvents = 0;
    f.Serial.OnRxData = [&](TSerial*) { ++rxEvents; };
    f.Serial.SetPortOpen(true);

    // Holds noise, two whole messages with more noise between them, and the start of a third. CR
    // is no framing character, so it stays inside the messages.
    f.Pty->Write("xx>0001 OK\r\nyy>RET=1.9\r\n>par");

    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, 5000);
    QCOMPARE(delivered, (QByteArrayList{">0001 OK\r\n", ">RET=1.9\r\n"}));
    QTRY_COMPARE_WITH_TIMEOUT(f.Serial.MessageBuffer(), QByteArray(">par"), 5000);
    // The framing loop empties the queue even when the last message is unfinished; its part waits
    // in the message buffer.
    QCOMPARE(f.Serial.RxWaiting(), 0);
    // In message mode OnRxData is not raised, although it has a handler.
    QCOMPARE(rxEvents, 0);

    // The framing state outlives a reopen.
    f.Serial.SetPortOpen(true);
    f.Pty->Write("tial\n");
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 3, 5000);
    QCOMPARE(delivered.last(), QByteArray(">partial\n"));
}

void TstSerialIo::FramedModeWithoutHandlerReadsNothing() {
    PtySerial f;
    f.Serial.SetRxEventMode(rxMessage);
    f.Serial.SetPortOpen(true);
    // Uses the default start and end characters, so these 7 bytes are a complete message that
    // would be delivered if OnMessage were set.
    f.Pty->Write("\x02hello\x03");
    QTRY_COMPARE_WITH_TIMEOUT(f.Serial.RxWaiting(), 7, 5000);
    // Waits until the component has been notified; otherwise the unread bytes would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(f.Notifications.Count > 0, 5000);
    QCOMPARE(f.Serial.RxWaiting(), 7);
    QCOMPARE(int(f.Serial.MessageState()), 0);
}

// When the other end goes away, the port reports a read failure each time it is polled; the
// component must not be woken for each of them, and reads must fail from then on.
void TstSerialIo::VanishedLineStopsNotifications() {
    PtySerial f;
    f.Serial.SetPortOpen(true);
    int rxEvents = 0;
    f.Serial.OnRxData = [&](TSerial*) { ++rxEvents; };
    QSerialPort* port = f.OpenPort();
    QVERIFY(port);
    int portErrors = 0;
    QObject::connect(port, &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError e) {
        // QSerialPort also emits this signal with NoError when its error is reset, which must not
        // count as a failure.
        if (e != QSerialPort::NoError)
            ++portErrors;
    });
    f.Pty->Write("last");
    QTRY_COMPARE_WITH_TIMEOUT(f.Serial.RxWaiting(), 4, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rxEvents > 0, 5000);
    // Taken only after the last bytes and their event have arrived, so their notification does not
    // count towards the limit below.
    const int notificationsBefore = f.Notifications.Count;

    f.Pty.reset(); // the unit's side is gone
    QTRY_VERIFY_WITH_TIMEOUT(f.Serial.LastOsError().contains("lost"), 20000);
    QTest::qWait(300); // a port that woke the component at every poll would do so by now

    QVERIFY2(portErrors < 10, qPrintable(QString::number(portErrors)));
    // A few notifications may still come with the loss itself; one per failed poll would go well
    // past this in the wait above.
    QVERIFY(f.Notifications.Count - notificationsBefore < 3);
    QVERIFY(f.Serial.LastOsError().contains("lost"));
    QByteArray text;
    QCOMPARE(f.Serial.ReadText(text), 4); // what had come before stays readable
    QCOMPARE(text, QByteArray("last"));
    // Only when the queue is empty does the lost line show as a negative result, unlike the 0 of a
    // live line with nothing waiting.
    QVERIFY(f.Serial.ReadText(text) < 0);
    QCOMPARE(text, QByteArray("last"));
    f.Serial.WriteByte('x'); // lost, silently
    QCOMPARE(f.Serial.TxWaiting(), 0);

    f.Serial.SetPortOpen(false); // a closed line closes cleanly
    QCOMPARE(f.Serial.PortOpen(), false);
}

QTEST_MAIN(TstSerialIo)
#include "tst_serial_io.moc"
