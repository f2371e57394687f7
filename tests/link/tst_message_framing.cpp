// Commands framed and written to a real pseudo-terminal, replies collected in ReplyBuffer, and the
// capture entries both make.
#include "file_size_limit.h"
#include "link/scomm2.h"
#include "link/short_string.h"
#include "support/pty_pair.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Runs TSerialComms against a pseudo-terminal whose other end the test reads and writes as the
// unit would. A new LinkFixture in each test function gives it its own terminal, folder, reply
// buffer and capture file. Outgoing bytes are collected with Receive and incoming ones awaited
// with QTRY_COMPARE; both run the event loop, without which the port moves nothing. The clock text
// is fixed here, so capture entries can be compared byte for byte.
const QByteArray Time = "2:05:09 PM";

// A link holder with its port open on COM1, the slave of a pseudo-terminal; the test is the unit.
struct LinkFixture {
    // Members are destroyed in reverse order, so Comms goes before the terminal its port is open
    // on and the folder its capture file lies in.
    QTemporaryDir Dir;
    PtyPair Pty;
    TSerialComms Comms;
    LinkFixture() {
        // The variable has to be set before the port is opened further down, as it says which
        // device COM1 stands for. It belongs to the whole process, and each new fixture overwrites
        // it.
        qputenv("UPLOAD_COM1", Pty.SlavePath().toLocal8Bit());
        // The closing slash is needed: Log() appends the bare file name to this path.
        Comms.ProgramDir = Dir.path() + QLatin1Char('/');
        Comms.Capture().TimeText = [] { return Time; };
        Comms.Errors.Show = [](const QString&) {};
        Comms.Serial1.ErrorBox = [](const QString&) {};
        Comms.Serial1.SetPortOpen(true);
    }
    // What the unit receives: the port writes from the event loop, so it runs while waiting.
    QByteArray Receive(qsizetype count) {
        QByteArray got;
        // If too few bytes arrive in time, what did arrive is returned, so the caller's comparison
        // fails and shows it instead of hanging.
        const QDeadlineTimer deadline(5000);
        while (got.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            got += Pty.Read(10, 5);
        }
        // Anything more would have been written in the same go.
        QCoreApplication::processEvents();
        // This last read is what catches surplus bytes. Stopping at count would let a message with
        // an extra byte at its end pass.
        return got + Pty.Read(50, 10);
    }
    QByteArray Log() const {
        QFile file(Comms.ProgramDir + QStringLiteral("Capture.txt"));
        // The substitute text tells a capture file that was never made from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    }
};
} // namespace

class TestMessageFraming : public QObject {
    Q_OBJECT
private slots:
    void portSettings();
    void charCode_data();
    void charCode();
    void sends_data();
    void sends();
    void sendEmptiesTheBuffer();
    void chunks_data();
    void chunks();
    void captureOfCommandAndReply();
    void failingCaptureDoesNotStopTheSend();
};

// Checks how the TSerialComms constructor leaves its port. The fixture itself changes only the
// error box and opens the port, so the other values are not the test's doing.
void TestMessageFraming::portSettings() {
    LinkFixture f;
    QVERIFY(f.Comms.Serial1.PortOpen());
    const TSerial& port = f.Comms.Serial1;
    QCOMPARE(port.DataBits(), d8bit);
    QCOMPARE(port.MessageStartChar(), '>');
    QCOMPARE(port.MessageEndChar(), '\n');
    QCOMPARE(port.NotifyErrors(), neEvent);
    QCOMPARE(port.RxEventMode(), rxNormal);
    QVERIFY(port.OnRxData && port.OnMessage && !port.OnError);
    QCOMPARE(port.Baudrate(), uint16_t(9600));
    // The rest at the component's defaults: 8N1, no handshake, 1024-byte queues, COM1.
    QCOMPARE(port.Port(), uint8_t(1));
    QCOMPARE(port.Parity(), paNone);
    QCOMPARE(port.StopBits(), st1bit);
    QCOMPARE(port.FlowMode(), fcNone);
    QVERIFY(port.CheckParity());
    QCOMPARE(port.RxQueueSize(), uint16_t(1024));
    QCOMPARE(port.TxQueueSize(), uint16_t(1024));
    QCOMPARE(port.MessageAppendCount(), uint16_t(0));
}

void TestMessageFraming::charCode_data() {
    QTest::addColumn<QByteArray>("character");
    QTest::addColumn<int>("code");
    QTest::newRow("<") << QByteArray("<") << 60;
    QTest::newRow("CR") << QByteArray("\r") << 13;
    // The count is needed: built from the literal "\0", the array would be empty instead of
    // holding one zero byte.
    QTest::newRow("zero") << QByteArray(1, '\0') << 0;
    QTest::newRow("top bit set is no negative code") << QByteArray("\xff") << 255;
    QTest::newRow("0x80") << QByteArray("\x80") << 128;
}

void TestMessageFraming::charCode() {
    QFETCH(QByteArray, character);
    QFETCH(int, code);
    const auto result = CharCode(character);
    // The type matters as much as the value: 255 does not fit a signed 8-bit result, which would
    // give -1. The const comes from the declaration of result, not from CharCode.
    static_assert(std::is_same_v<decltype(result), const int16_t>);
    QCOMPARE(int(result), code);
}

void TestMessageFraming::sends_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<QByteArray>("wire");
    // With an address the frame is <, address, /, command, CR: 1 + 4 + 1 + 4 + 1 = 11 bytes.
    // Without one it is the command and CR alone, even if an address is passed, as in the next
    // row.
    QTest::newRow("addressed: 11 bytes")
        << QByteArray("0001") << QByteArray("RET?") << true << QByteArray("<0001/RET?\r");
    QTest::newRow("unaddressed: 12 bytes")
        << QByteArray("0001") << QByteArray("UPLOAD DONE") << false << QByteArray("UPLOAD DONE\r");
    // 254 + 1 = 255 bytes, the longest message that still has room for its CR.
    QTest::newRow("254 characters keep their CR")
        << QByteArray() << QByteArray(254, 'A') << false << QByteArray(254, 'A') + '\r';
    // The frame's start counts towards the limit too: 1 + 4 + 1 + 249 = 255, which leaves no place
    // for the CR.
    QTest::newRow("255 characters lose the CR")
        << QByteArray("0001") << QByteArray(249, 'A') << true << "<0001/" + QByteArray(249, 'A');
    QTest::newRow("a longer command is cut to 255")
        << QByteArray() << QByteArray(300, 'A') << false << QByteArray(255, 'A');
    QTest::newRow("all 8 bits go out")
        << QByteArray() << QByteArray("\x80\xff", 2) << false << QByteArray("\x80\xff\r", 3);
}

void TestMessageFraming::sends() {
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, command);
    QFETCH(bool, withAddress);
    QFETCH(QByteArray, wire);
    LinkFixture f;
    f.Comms.SendDeviceMessage(address, command, withAddress);
    QCOMPARE(f.Receive(wire.size()), wire);
}

// A send drops what is left of an earlier reply, with or without an address. The buffer is
// compared straight after the send, with no event loop in between, so the emptying must happen
// inside the call itself.
void TestMessageFraming::sendEmptiesTheBuffer() {
    LinkFixture f;
    f.Pty.Write(">0001/RE");
    // The partial reply must have arrived before the send, or the buffer would be empty anyway and
    // the check after it would prove nothing.
    QTRY_COMPARE(f.Comms.ReplyBuffer, QByteArray(">0001/RE"));
    f.Comms.SendDeviceMessage("0001", "RET?", true);
    QCOMPARE(f.Comms.ReplyBuffer, QByteArray());
    f.Pty.Write("T? 2.05\r\n");
    QTRY_COMPARE(f.Comms.ReplyBuffer, QByteArray("T? 2.05\r\n"));
    f.Comms.SendDeviceMessage("0001", "UPLOAD DONE", false);
    QCOMPARE(f.Comms.ReplyBuffer, QByteArray());
}

void TestMessageFraming::chunks_data() {
    // What the buffer holds to begin with, the chunks the unit sends one after the other, and
    // the buffer after each of them.
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("after");
    QTest::newRow("two chunks joined") << QByteArray() << QByteArrayList{">0001/RE", "T? 2.05\r\n"}
                                       << QByteArrayList{">0001/RE", ">0001/RET? 2.05\r\n"};
    QTest::newRow("raw, nothing framed") << QByteArray() << QByteArrayList{"xx>0001/SBR=\r\nyy"}
                                         << QByteArrayList{"xx>0001/SBR=\r\nyy"};
    // Only 255 - 250 = 5 places are left, so the chunk is taken in part, up to "01234", and not
    // refused whole.
    QTest::newRow("250 + 10 keeps 255") << QByteArray(250, 'a') << QByteArrayList{"0123456789"}
                                        << QByteArrayList{QByteArray(250, 'a') + "01234"};
    QTest::newRow("more than it holds keeps the oldest 255")
        << QByteArray() << QByteArrayList{QByteArray(200, 'a') + QByteArray(100, 'b')}
        << QByteArrayList{QByteArray(200, 'a') + QByteArray(55, 'b')};
    QTest::newRow("a full buffer takes nothing more")
        << QByteArray(255, 'a') << QByteArrayList{"\r\n"} << QByteArrayList{QByteArray(255, 'a')};
    // The explicit length of 5 carries the zero byte and "cd" to the terminal. Only "ab" is kept,
    // and the next chunk is joined to it as usual.
    QTest::newRow("a zero byte cuts its chunk")
        << QByteArray() << QByteArrayList{QByteArray("ab\0cd", 5), "ef"}
        << QByteArrayList{"ab", "abef"};
}

void TestMessageFraming::chunks() {
    QFETCH(QByteArray, initial);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, after);
    LinkFixture f;
    f.Comms.ReplyBuffer = initial;
    // Each chunk is awaited before the next is written, which keeps them separate reads. Run
    // together, "ab", zero, "cdef" would end at "ab" and never become "abef".
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        f.Pty.Write(chunks.at(i));
        QTRY_COMPARE(f.Comms.ReplyBuffer, after.at(i));
    }
    // Nothing more comes of what was cut off.
    QTest::qWait(100);
    // For a buffer that is full from the start, the loop's comparison holds before the chunk has
    // even arrived; only this later look shows that nothing was added.
    QCOMPARE(f.Comms.ReplyBuffer, after.last());
}

// An incoming entry shows the whole buffer as it stands, not the latest chunk, so the reply's text
// appears again once ">" follows it. The first part, ">0001/RE", makes no entry of its own.
void TestMessageFraming::captureOfCommandAndReply() {
    LinkFixture f;
    f.Comms.ToggleCapture();
    f.Comms.SendDeviceMessage("0001", "RET?", true);
    QCOMPARE(f.Receive(11), QByteArray("<0001/RET?\r"));
    f.Pty.Write(">0001/RE");
    QTRY_COMPARE(f.Comms.ReplyBuffer, QByteArray(">0001/RE"));
    f.Pty.Write("T? 2.05\r\n");
    QTRY_COMPARE(f.Comms.ReplyBuffer, QByteArray(">0001/RET? 2.05\r\n"));
    f.Pty.Write(">");
    QTRY_COMPARE(f.Comms.ReplyBuffer, QByteArray(">0001/RET? 2.05\r\n>"));
    QCOMPARE(f.Log(), "[start]\r\n" + Time + "[ot]<0001/RET?[cr]\r\n" + Time +
                          "[in]>0001/RET? 2.05[cr][lf]\r\n" + Time +
                          "[in]>0001/RET? 2.05[cr][lf]>\r\n");
}

// A capture that can't be written switches itself off, while the command still reaches the unit
// whole. The error is shown only after the send has returned.
void TestMessageFraming::failingCaptureDoesNotStopTheSend() {
    LinkFixture f;
    QSignalSpy changed(&f.Comms, &TSerialComms::CaptureStateChanged);
    f.Comms.ToggleCapture();
    // Measured once the start line is in the file, so the limit leaves no room for even one more
    // byte and the next entry fails.
    const auto size = static_cast<rlim_t>(QFileInfo(f.Comms.ProgramDir + "Capture.txt").size());
    bool sendDone = false;
    bool reportedAfterTheSend = false;
    // Copies the flag at the moment of showing: a report made from within SendDeviceMessage would
    // find sendDone still false.
    f.Comms.Errors.Show = [&](const QString&) { reportedAfterTheSend = sendDone; };
    {
        const FileSizeLimit full(size);
        f.Comms.SendDeviceMessage("0001", "RET?", true);
        sendDone = true;
    }
    QVERIFY(!f.Comms.CaptureEnabled);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(f.Receive(11), QByteArray("<0001/RET?\r"));
    // With the capture off, a second send writes no entry, so the counts of reports and signals
    // below must both stay at 1.
    f.Comms.SendDeviceMessage("0001", "RET?", true);
    QCOMPARE(f.Receive(11), QByteArray("<0001/RET?\r"));
    QTRY_COMPARE(f.Comms.Errors.Reported.size(), 1);
    QVERIFY(reportedAfterTheSend);
    QCOMPARE(changed.size(), 1);
}

QTEST_MAIN(TestMessageFraming)
#include "tst_message_framing.moc"
