// TSerial's settings: defaults, which writes reopen the port, the control block it hands to the
// driver, and how failures to open or configure are reported.
#include "link/pty_serial_fixture.h"

#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using SerialAction = std::function<void(TSerial&)>;
// QTest keeps each data cell in a QVariant, so the types used as columns below are declared to the
// meta-type system.
Q_DECLARE_METATYPE(SerialAction)
Q_DECLARE_METATYPE(eFlowControl)
Q_DECLARE_METATYPE(eNotifyErr)

class TstSerial : public QObject {
    Q_OBJECT
private slots:
    void Defaults();
    // QTest does not run a slot ending in _data as a test of its own: it calls it first, then runs
    // the test of that name once for each row it added.
    void BaudrateIsChecked_data();
    void BaudrateIsChecked();
    void WritesThatReopen_data();
    void WritesThatReopen();
    void ClosedPortOnlyStores();
    void ControlBlockFlags_data();
    void ControlBlockFlags();
    void HandshakeLimits_data();
    void HandshakeLimits();
    void OpenFailureShowsTableText_data();
    void OpenFailureShowsTableText();
    void OpenFailureByNotifyMode_data();
    void OpenFailureByNotifyMode();
    void SettingsFailureKeepsPortOpen();
};

// Reads a component whose port was never opened, without the pty fixture, so the values are the
// constructor's own.
void TstSerial::Defaults() {
    TSerial serial;
    QCOMPARE(serial.PortOpen(), false);
    QCOMPARE(serial.Port(), 1);
    QCOMPARE(serial.Baudrate(), 9600);
    QCOMPARE(serial.Parity(), paNone);
    // The component starts with 7 data bits. The ports of PtySerial count d8bit as their unchanged
    // value instead, as the reopen table shows, because a pseudo-terminal refuses 7.
    QCOMPARE(serial.DataBits(), d7bit);
    QCOMPARE(serial.StopBits(), st1bit);
    QCOMPARE(serial.RxQueueSize(), 1024);
    QCOMPARE(serial.TxQueueSize(), 1024);
    QCOMPARE(serial.FlowMode(), fcNone);
    QCOMPARE(serial.CheckParity(), true);
    QCOMPARE(serial.RxEventMode(), rxNormal);
    QCOMPARE(serial.MessageStartChar(), '\x02');
    QCOMPARE(serial.MessageEndChar(), '\x03');
    QCOMPARE(serial.MessageAppendCount(), 0);
    QCOMPARE(serial.NotifyErrors(), neDialog);
    QCOMPARE(serial.ErrorCode(), 0);
    QCOMPARE(serial.MessageState(), 0);
    QVERIFY(!serial.OnRxData && !serial.OnTxEmpty && !serial.OnMessage && !serial.OnError);
}

void TstSerial::BaudrateIsChecked_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("valid");
    // 9600 is left out on purpose: it is the rate the port already has, so writing it does not
    // reopen, and the check that a valid rate changes the device identifier would fail.
    for (int rate : {300, 600, 1200, 2400, 4800, 14400, 19200, 38400, 57600})
        QTest::addRow("%d", rate) << rate << true;
    // 9601 lies next to an accepted rate and 28800 between two of them, so a mere range check
    // would not pass these rows.
    for (int rate : {0, 110, 9601, 28800, 56000})
        QTest::addRow("%d", rate) << rate << false;
}

void TstSerial::BaudrateIsChecked() {
    QFETCH(int, rate);
    QFETCH(bool, valid);
    PtySerial f;
    f.Serial.SetPortOpen(true);
    QVERIFY(f.Serial.PortOpen());
    // A reopen shows in the device identifier: the tests compare it before and after a write, and
    // a different value means the device was closed and opened again.
    const int idBefore = f.Serial.DeviceId();

    // The largest rate in the table, 57600, still fits the 16 bits of the parameter, whose limit
    // is 65535, so the cast changes no row.
    f.Serial.SetBaudrate(static_cast<uint16_t>(rate));

    // A refused rate must leave the old one stored. The refusal shows as one box, while ErrorCode
    // stays 0 because no driver call failed.
    QCOMPARE(f.Serial.Baudrate(), valid ? rate : 9600);
    QCOMPARE(f.Boxes, valid ? QStringList() : QStringList{"Baudrate is not valid"});
    QCOMPARE(f.Serial.DeviceId() != idBefore, valid); // reopened at the new rate, or untouched
    QVERIFY(f.Serial.PortOpen());
    QCOMPARE(f.Serial.ErrorCode(), 0);
    if (valid && f.Pty->LineRate() != 0) // the master knows the listed rates only
        QCOMPARE(f.Pty->LineRate(), rate);
}

// Each row is one write made on an open port. Writing the value already held leaves the device
// alone, except for the queue sizes and PortOpen, which reopen it even when nothing changes.
void TstSerial::WritesThatReopen_data() {
    QTest::addColumn<SerialAction>("write");
    QTest::addColumn<bool>("reopens");
    QTest::newRow("same Port") << SerialAction([](TSerial& s) { s.SetPort(1); }) << false;
    QTest::newRow("other Port") << SerialAction([](TSerial& s) { s.SetPort(2); }) << true;
    QTest::newRow("same Baudrate")
        << SerialAction([](TSerial& s) { s.SetBaudrate(9600); }) << false;
    QTest::newRow("other Baudrate")
        << SerialAction([](TSerial& s) { s.SetBaudrate(57600); }) << true;
    // The rate 110 differs from the current one but fails the rate check, so the port must not be
    // closed and opened for it.
    QTest::newRow("refused Baudrate")
        << SerialAction([](TSerial& s) { s.SetBaudrate(110); }) << false;
    QTest::newRow("same Parity") << SerialAction([](TSerial& s) { s.SetParity(paNone); }) << false;
    // Unchanged for the fixture's port, although a bare TSerial starts with d7bit.
    QTest::newRow("same DataBits")
        << SerialAction([](TSerial& s) { s.SetDataBits(d8bit); }) << false;
    QTest::newRow("same StopBits")
        << SerialAction([](TSerial& s) { s.SetStopBits(st1bit); }) << false;
    QTest::newRow("other StopBits")
        << SerialAction([](TSerial& s) { s.SetStopBits(st2bit); }) << true;
    QTest::newRow("same FlowMode")
        << SerialAction([](TSerial& s) { s.SetFlowMode(fcNone); }) << false;
    QTest::newRow("same CheckParity")
        << SerialAction([](TSerial& s) { s.SetCheckParity(true); }) << false;
    QTest::newRow("other CheckParity")
        << SerialAction([](TSerial& s) { s.SetCheckParity(false); }) << true;
    // 1024 is already the queue size, yet the write reopens: the queue setters do not compare with
    // the old value first.
    QTest::newRow("same RxQueueSize")
        << SerialAction([](TSerial& s) { s.SetRxQueueSize(1024); }) << true;
    QTest::newRow("same TxQueueSize")
        << SerialAction([](TSerial& s) { s.SetTxQueueSize(1024); }) << true;
    QTest::newRow("PortOpen true") << SerialAction([](TSerial& s) { s.SetPortOpen(true); }) << true;
    // These settings concern framing and reporting, not the device. All are written in one row, so
    // a reopen by any of them fails it.
    QTest::newRow("message settings") << SerialAction([](TSerial& s) {
        s.SetRxEventMode(rxMessage);
        s.SetMessageStartChar('>');
        s.SetMessageEndChar('\n');
        s.SetMessageAppendCount(2);
        s.SetNotifyErrors(neNone);
    }) << false;
}

void TstSerial::WritesThatReopen() {
    QFETCH(SerialAction, write);
    QFETCH(bool, reopens);
    PtySerial f;
    PtyPair second;
    // Must be set before the write, because the "other Port" row opens COM2 inside it. The
    // variable maps that port number to the second pseudo-terminal.
    qputenv("UPLOAD_COM2", second.SlavePath().toLocal8Bit());
    f.Serial.SetPortOpen(true);
    QVERIFY(f.Serial.PortOpen());
    const int idBefore = f.Serial.DeviceId();

    write(f.Serial);

    QVERIFY(f.Serial.PortOpen());
    QCOMPARE(f.Serial.DeviceId() != idBefore, reopens);
    // Whatever was written, the port still carries bytes, on the device it now stands for.
    f.Serial.WriteByte('k');
    // After SetPort(2) the byte has to come out on the second pair; in the other rows it comes out
    // on the fixture's own.
    QCOMPARE(f.Serial.Port() == 2 ? PtySerial::ReceivedOn(second, 1) : f.Received(1),
             QByteArray("k"));
}

// With the port closed, writes only store: no device is opened, no error can be reported.
void TstSerial::ClosedPortOnlyStores() {
    TSerial serial;
    QStringList boxes;
    // Collects the text of error boxes in a list, so the test can check that none was shown and no
    // dialog can block the run.
    serial.ErrorBox = [&](const QString& text) { boxes << text; };
    QTemporaryDir folder;
    // The name points into an empty folder, so an attempt to open COM3 would fail and leave a box
    // or an error code behind.
    qputenv("UPLOAD_COM3", folder.filePath("ttyUSB7").toLocal8Bit());
    serial.SetPort(3);
    serial.SetBaudrate(57600);
    serial.SetParity(paEven);
    serial.SetDataBits(d8bit);
    serial.SetStopBits(st2bit);
    serial.SetRxQueueSize(900);
    serial.SetTxQueueSize(300);
    serial.SetFlowMode(fcXON_XOF);
    serial.SetCheckParity(false);
    QCOMPARE(serial.PortOpen(), false);
    QCOMPARE(boxes, QStringList());
    QCOMPARE(serial.ErrorCode(), 0);
    QCOMPARE(serial.Port(), 3);
    QCOMPARE(serial.Baudrate(), 57600);
    QCOMPARE(serial.Parity(), paEven);
    QCOMPARE(serial.StopBits(), st2bit);
    QCOMPARE(serial.RxQueueSize(), 900);
    QCOMPARE(serial.TxQueueSize(), 300);
    QCOMPARE(serial.FlowMode(), fcXON_XOF);
    QCOMPARE(serial.CheckParity(), false);
}

// The expected flags are sums: 0x0001 in each row, 0x0004 more when parity is checked, and one
// part per flow mode: 0x4008 for RTS/CTS, 0x2010 for DTR/DSR, 0x0300 for XON/XOFF. RTS/CTS with
// parity checked gives 0x0001 + 0x0004 + 0x4008 = 0x400D.
void TstSerial::ControlBlockFlags_data() {
    QTest::addColumn<eFlowControl>("flow");
    QTest::addColumn<bool>("checkParity");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QStringList>("boxes");
    const QStringList none;
    // No serial driver here has a DTR/DSR handshake: the driver says so.
    const QStringList noDsr{"Invalid default parameters"};
    QTest::newRow("none") << fcNone << false << 0x0001 << 0 << none;
    QTest::newRow("none, parity checked") << fcNone << true << 0x0005 << 0 << none;
    QTest::newRow("RTS/CTS") << fcRTS_CTS << false << 0x4009 << 10000 << none;
    QTest::newRow("RTS/CTS, parity checked") << fcRTS_CTS << true << 0x400D << 10000 << none;
    QTest::newRow("DTR/DSR") << fcDTR_DSR << false << 0x2011 << 0 << noDsr;
    QTest::newRow("DTR/DSR, parity checked") << fcDTR_DSR << true << 0x2015 << 0 << noDsr;
    QTest::newRow("XON/XOFF") << fcXON_XOF << false << 0x0301 << 0 << none;
    QTest::newRow("XON/XOFF, parity checked") << fcXON_XOF << true << 0x0305 << 0 << none;
}

void TstSerial::ControlBlockFlags() {
    QFETCH(eFlowControl, flow);
    QFETCH(bool, checkParity);
    QFETCH(int, flags);
    QFETCH(int, timeout);
    QFETCH(QStringList, boxes);
    PtySerial f;
    // Everything is written while the port is closed, which only stores it, so the single open
    // below hands over all the settings together. Rate and stop bits differ from their defaults,
    // so a block filled with defaults cannot pass.
    f.Serial.SetFlowMode(flow);
    f.Serial.SetCheckParity(checkParity);
    f.Serial.SetBaudrate(19200);
    f.Serial.SetStopBits(st2bit);
    f.Serial.SetPortOpen(true);

    const DCB& dcb = f.Serial.ControlBlock();
    QCOMPARE(int(dcb.Flags), flags);
    // Both timeouts are compared with the same number: 10000 in the RTS/CTS rows and 0 in the
    // others, also for DTR/DSR.
    QCOMPARE(int(dcb.CtsTimeout), timeout);
    QCOMPARE(int(dcb.DsrTimeout), timeout);
    QCOMPARE(int(dcb.RlsTimeout), 0);
    // The block keeps only the low byte of the identifier: a device 258 would appear here as 2.
    QCOMPARE(int(dcb.Id), f.Serial.DeviceId() & 0xFF);
    QCOMPARE(int(dcb.BaudRate), 19200);
    QCOMPARE(int(dcb.ByteSize), 8);
    QCOMPARE(int(dcb.Parity), 0);
    QCOMPARE(int(dcb.StopBits), 2);
    QCOMPARE(dcb.XonChar, '\x11');
    QCOMPARE(dcb.XoffChar, '\x13');
    QCOMPARE(dcb.PeChar, '?');
    QCOMPARE(int(dcb.EofChar), 0);
    QCOMPARE(int(dcb.EvtChar), 0);
    QCOMPARE(int(dcb.TxDelay), 0);
    QCOMPARE(f.Boxes, boxes);
    // In the DTR/DSR rows the driver's refusal is reported but does not close the port.
    QCOMPARE(f.Serial.ErrorCode(), boxes.isEmpty() ? 0 : IE_DEFAULT);
    QVERIFY(f.Serial.PortOpen());
    // Holds for the refused rows too: the line has the new rate although the handshake was turned
    // down.
    QCOMPARE(f.Pty->LineRate(), 19200);
}

void TstSerial::HandshakeLimits_data() {
    QTest::addColumn<int>("rxQueue");
    QTest::addColumn<int>("txQueue");
    QTest::addColumn<int>("xonLim");
    QTest::addColumn<int>("xoffLim");
    // The limits are whole-number thirds: 1024 / 3 gives 341, the remainder dropped. Equal queues
    // cannot show which queue a limit is taken from, so the next row uses different sizes.
    QTest::newRow("1024/1024") << 1024 << 1024 << 341 << 341;
    // The XOFF limit is a third of the transmit queue, not of the receive queue.
    QTest::newRow("900/300") << 900 << 300 << 300 << 100;
}

void TstSerial::HandshakeLimits() {
    QFETCH(int, rxQueue);
    QFETCH(int, txQueue);
    QFETCH(int, xonLim);
    QFETCH(int, xoffLim);
    PtySerial f;
    // The sizes are stored before the open, so the control block read below is built from them.
    f.Serial.SetRxQueueSize(static_cast<uint16_t>(rxQueue));
    f.Serial.SetTxQueueSize(static_cast<uint16_t>(txQueue));
    f.Serial.SetPortOpen(true);
    QVERIFY(f.Serial.PortOpen());
    QCOMPARE(int(f.Serial.ControlBlock().XonLim), xonLim);
    QCOMPARE(int(f.Serial.ControlBlock().XoffLim), xoffLim);
}

// What COM1 stands for in each case of a device that cannot be opened.
enum class Unopenable { Missing, NotSerial, Busy };
Q_DECLARE_METATYPE(Unopenable)

void TstSerial::OpenFailureShowsTableText_data() {
    QTest::addColumn<Unopenable>("device");
    // The codes are plain numbers here, which pins their values; other tests compare with the IE_
    // names, such as IE_BADID for the missing device.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing") << Unopenable::Missing << -1 << "Invalid device ID";
    QTest::newRow("not serial") << Unopenable::NotSerial << -10 << "Hardware port not available";
    QTest::newRow("busy") << Unopenable::Busy << -2 << "The device is already open";
}

void TstSerial::OpenFailureShowsTableText() {
    QFETCH(Unopenable, device);
    QFETCH(int, code);
    QFETCH(QString, text);
    PtySerial f;
    // Names of this test's own: a device's lock is named after the name it is opened by, and
    // one that other programs use (a second run of the tests, say) may be held at that moment.
    QTemporaryDir folder;
    // Declared outside the case that uses it, so that it still holds the device when the component
    // tries to open it.
    QSerialPort other; // another program holding the line
    // Nothing is ever created under this name, so the device does not exist.
    if (device == Unopenable::Missing)
        qputenv("UPLOAD_COM1", folder.filePath("ttyUSB7").toLocal8Bit());
    if (device == Unopenable::NotSerial) {
        // Opening for writing creates an ordinary file. It is closed at the end of this block but
        // stays on disk until the folder goes, so the name exists and yet is no serial line.
        QFile plain(folder.filePath("ttyUSB7"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        qputenv("UPLOAD_COM1", plain.fileName().toLocal8Bit());
    }
    // Opens the same slave that COM1 stands for in the fixture, so the component meets a line
    // already in use.
    if (device == Unopenable::Busy) {
        other.setPortName(f.Pty->SlavePath());
        QVERIFY(other.open(QIODevice::ReadWrite));
    }

    f.Serial.SetPortOpen(true);

    QCOMPARE(f.Serial.PortOpen(), false);
    QCOMPARE(f.Serial.ErrorCode(), code);
    // Comparing the whole list also proves that one failed open shows one box, not a second for a
    // later step.
    QCOMPARE(f.Boxes, QStringList{text});
    QVERIFY(!f.Serial.LastOsError().isEmpty());
}

// The mode alone picks the channel: with neDialog a handler that is set is still not called, and
// neEvent without a handler does not fall back to a box.
void TstSerial::OpenFailureByNotifyMode_data() {
    QTest::addColumn<eNotifyErr>("mode");
    QTest::addColumn<bool>("handler");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("events");
    QTest::newRow("dialog") << neDialog << true << 1 << 0;
    QTest::newRow("event") << neEvent << true << 0 << 1;
    QTest::newRow("event without handler") << neEvent << false << 0 << 0;
    QTest::newRow("none") << neNone << true << 0 << 0;
}

void TstSerial::OpenFailureByNotifyMode() {
    QFETCH(eNotifyErr, mode);
    QFETCH(bool, handler);
    QFETCH(int, boxes);
    QFETCH(int, events);
    PtySerial f;
    QTemporaryDir folder;
    qputenv("UPLOAD_COM1", folder.filePath("ttyUSB7").toLocal8Bit());
    f.Serial.SetNotifyErrors(mode);
    QList<int> seenCodes;
    if (handler)
        f.Serial.OnError = [&](TSerial* sender) { seenCodes << sender->ErrorCode(); };

    f.Serial.SetPortOpen(true);

    QCOMPARE(f.Serial.PortOpen(), false);
    // The code is stored in each mode, also with neNone, so a caller that turned reports off can
    // still ask for it.
    QCOMPARE(f.Serial.ErrorCode(), IE_BADID);
    QCOMPARE(f.Boxes.size(), boxes);
    // The round brackets matter: QList<int>(1, IE_BADID) is one entry with that code and a count
    // of 0 is an empty list, while braces would list both numbers as entries.
    QCOMPARE(seenCodes, QList<int>(events, IE_BADID)); // the handler reads the code
}

// A pseudo-terminal refuses 7 data bits: the driver's refusal is reported, and the port stays
// open and keeps its notifications.
void TstSerial::SettingsFailureKeepsPortOpen() {
    PtySerial f;
    // Written before the open, so the refusal comes while the port is being opened.
    f.Serial.SetDataBits(d7bit);
    int rxEvents = 0;
    f.Serial.OnRxData = [&](TSerial*) { ++rxEvents; };

    f.Serial.SetPortOpen(true);

    QCOMPARE(f.Boxes, QStringList{"Invalid byte size"});
    QCOMPARE(f.Serial.ErrorCode(), IE_BYTESIZE);
    QVERIFY(f.Serial.PortOpen());
    // The byte arrives after the failed configuration; the event it raises shows that
    // notifications were switched on all the same.
    f.Pty->Write("x");
    QTRY_VERIFY_WITH_TIMEOUT(rxEvents > 0, 5000);
}

QTEST_MAIN(TstSerial)
#include "tst_serial.moc"
