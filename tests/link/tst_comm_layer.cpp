// The port layer under TSerial: which device a port name stands for, the codes and words of a
// failed open, the results of line settings, and the notifications it posts.
#include "link/comm_layer.h"
#include "support/ordinary_user.h"
#include "support/pty_pair.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(DCB)

namespace {
// Collects the notifications posted to it.
class Window : public QObject {
public:
    QList<int> Devices;
    bool event(QEvent* e) override {
        if (e->type() != CommNotifyEvent::EventType())
            return QObject::event(e);
        const auto* n = static_cast<CommNotifyEvent*>(e);
        if (n->Kind == CN_EVENT)
            Devices << n->DeviceId;
        return true;
    }
};

DCB Line8N1(int id, uint16_t rate) {
    DCB dcb;
    dcb.Id = static_cast<uint8_t>(id);
    dcb.BaudRate = rate;
    dcb.ByteSize = 8;
    dcb.Flags = fBinary;
    return dcb;
}

// Lets the event loop run until the transmit queue has gone onto the line.
bool Drained(CommLayer& layer, int id) {
    return QTest::qWaitFor(
        [&] {
            COMSTAT status;
            layer.GetCommError(id, &status);
            return status.cbOutQue == 0;
        },
        5000);
}

// Whether the terminal at `path` is in exclusive mode (only root may open it again).
bool StillExclusive(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    const bool known = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return known && exclusive != 0;
}
} // namespace

class TstCommLayer : public QObject {
    Q_OBJECT
private slots:
    void DevicePath_data();
    void DevicePath();
    void OpenFailure_data();
    void OpenFailure();
    void NoPermissionNamesTheGroup();
    void OneOpenPerDevice_data();
    void OneOpenPerDevice();
    void IdentifiersAreFresh();
    void LineSettings_data();
    void LineSettings();
    void NotificationsFollowMaskAndWindow();
    void LineLossTexts_data();
    void LineLossTexts();
    void LostDeviceIsSaidGone_data();
    void LostDeviceIsSaidGone();
};

void TstCommLayer::DevicePath_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("mapping"); // UPLOAD_COM<n>, empty for unset
    QTest::addColumn<QString>("path");
    QTest::newRow("mapped") << "COM1" << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::newRow("unmapped") << "COM1" << QByteArray() << "/dev/ttyS0";
    QTest::newRow("unmapped 9") << "COM9" << QByteArray() << "/dev/ttyS8";
    QTest::newRow("other name") << "/dev/pts/4" << QByteArray() << "/dev/pts/4";
}

void TstCommLayer::DevicePath() {
#ifdef Q_OS_WIN
    QSKIP("COM ports are themselves on Windows");
#endif
    QFETCH(QString, name);
    QFETCH(QByteArray, mapping);
    QFETCH(QString, path);
    const QByteArray variable = "UPLOAD_" + name.toLatin1();
    if (mapping.isEmpty())
        qunsetenv(variable.constData());
    else
        qputenv(variable.constData(), mapping);
    QCOMPARE(CommLayer::DevicePath(name), path);
}

enum class Unopenable { Missing, NotSerial, Directory, BusyHere, BusyElsewhere };
Q_DECLARE_METATYPE(Unopenable)

void TstCommLayer::OpenFailure_data() {
    QTest::addColumn<Unopenable>("device");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("words");
    QTest::newRow("missing") << Unopenable::Missing << IE_BADID << "UPLOAD_COM1";
    QTest::newRow("not serial") << Unopenable::NotSerial << IE_HARDWARE << "not a serial device";
    QTest::newRow("directory") << Unopenable::Directory << IE_HARDWARE << "not a serial device";
    QTest::newRow("busy here") << Unopenable::BusyHere << IE_OPEN << "already open";
    QTest::newRow("busy elsewhere") << Unopenable::BusyElsewhere << IE_OPEN << "in use";
}

void TstCommLayer::OpenFailure() {
    QFETCH(Unopenable, device);
    QFETCH(int, code);
    QFETCH(QString, words);
    // Names of this test's own: a device's lock file is named after the name it is opened by,
    // and one of a name that other programs use may be held by them at that moment.
    QTemporaryDir folder;
    PtyPair pty;
    CommLayer layer;
    QSerialPort other;
    qputenv("UPLOAD_COM1", pty.SlavePath().toLocal8Bit());
    switch (device) {
    case Unopenable::Missing:
        qputenv("UPLOAD_COM1", folder.filePath("ttyUSB7").toLocal8Bit());
        break;
    case Unopenable::NotSerial: {
        QFile plain(folder.filePath("ttyUSB7"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        qputenv("UPLOAD_COM1", plain.fileName().toLocal8Bit());
        break;
    }
    case Unopenable::Directory:
        qputenv("UPLOAD_COM1", folder.path().toLocal8Bit());
        break;
    case Unopenable::BusyHere:
        QVERIFY(layer.OpenComm("COM1", 1024, 1024) >= 0);
        break;
    case Unopenable::BusyElsewhere:
        other.setPortName(pty.SlavePath());
        QVERIFY(other.open(QIODevice::ReadWrite));
        break;
    }

    QCOMPARE(layer.OpenComm("COM1", 1024, 1024), code);
    QVERIFY2(layer.LastOsError().contains(words), qPrintable(layer.LastOsError()));
}

void TstCommLayer::NoPermissionNamesTheGroup() {
    PtyPair pty;
    QVERIFY(::chmod(pty.SlavePath().toLocal8Bit().constData(), 0) == 0);
    // Root may open any device: the open is an ordinary user's, as a technician's is.
    const OrdinaryUser user;
    CommLayer layer;
    QCOMPARE(layer.OpenComm(pty.SlavePath(), 1024, 1024), IE_OPEN);
    QVERIFY2(layer.LastOsError().contains("needs access"), qPrintable(layer.LastOsError()));
}

// Two programs on one device by two names: the device's own lock refuses the second open, as
// it would another process's (the lock belongs to each open of the device, not to the process),
// also for root, whom neither Qt's lock file (named after the name used) nor its exclusive mode
// holds back. The first open is untouched, and once it is closed the device is free.
void TstCommLayer::OneOpenPerDevice_data() {
    QTest::addColumn<QString>("first"); // "device" or the name of a link to it
    QTest::addColumn<QString>("second");
    QTest::newRow("device, then a link") << "device"
                                         << "by-id";
    QTest::newRow("a link, then the device") << "by-id"
                                             << "device";
    QTest::newRow("two links") << "by-id"
                               << "link";
}

void TstCommLayer::OneOpenPerDevice() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    PtyPair pty;
    QTemporaryDir links;
    const auto path = [&](const QString& name) {
        return name == "device" ? pty.SlavePath() : links.filePath(name);
    };
    for (const char* link : {"by-id", "link"})
        QVERIFY(QFile::link(pty.SlavePath(), links.filePath(link)));

    CommLayer holder;
    CommLayer other;
    const int id = holder.OpenComm(path(first), 1024, 1024);
    QVERIFY2(id >= 0, qPrintable(holder.LastOsError()));
    QCOMPARE(other.OpenComm(path(second), 1024, 1024), IE_OPEN);
    QVERIFY2(other.LastOsError().contains(path(second) + " is in use by another program"),
             qPrintable(other.LastOsError()));
    // The refused open left the holder's line alone: Qt's open sets a line up, and its close
    // takes the line's exclusive mode away.
    QVERIFY(StillExclusive(pty.SlavePath()));

    QCOMPARE(holder.WriteComm(id, "still mine", 10), 10);
    QVERIFY(Drained(holder, id));
    QCOMPARE(pty.ReadCount(10), QByteArray("still mine"));
    QCOMPARE(holder.CloseComm(id), 0);
    // Closed to be opened again (a new rate), the device is still the holder's...
    QCOMPARE(other.OpenComm(path(second), 1024, 1024), IE_OPEN);
    QTest::qWait(0);
    QCOMPARE(other.OpenComm(path(second), 1024, 1024), IE_OPEN);
    // ... until it lets the device go.
    holder.ReleaseDevice();
    const int next = other.OpenComm(path(second), 1024, 1024);
    QVERIFY2(next >= 0, qPrintable(other.LastOsError()));
    QCOMPARE(holder.OpenComm(path(first), 1024, 1024), IE_OPEN);
}

// A reopened device gets a new identifier, so notifications of the old one are told apart; the
// identifiers fit the control block's 8 bits however often the port is reopened.
void TstCommLayer::IdentifiersAreFresh() {
    PtyPair pty;
    CommLayer layer;
    int previous = -1;
    for (int i = 0; i < 300; ++i) {
        const int id = layer.OpenComm(pty.SlavePath(), 1024, 1024);
        QVERIFY(id >= 0 && id <= 255);
        QVERIFY(id != previous);
        QCOMPARE(layer.SetCommState(Line8N1(id, 9600)), 0);
        QCOMPARE(layer.CloseComm(id), 0);
        previous = id;
    }
    QVERIFY(layer.ReadComm(previous, nullptr, 1) < 0);
}

void TstCommLayer::LineSettings_data() {
    QTest::addColumn<DCB>("dcb");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("lineRate"); // as the unit's side sees it, 0 unchecked
    const auto with = [](auto change) {
        DCB dcb = Line8N1(0, 9600);
        change(dcb);
        return dcb;
    };
    QTest::newRow("8N1 1200") << with([](DCB& d) { d.BaudRate = 1200; }) << 0 << 1200;
    QTest::newRow("8N1 57600") << with([](DCB& d) { d.BaudRate = 57600; }) << 0 << 57600;
    QTest::newRow("8N1 14400") << with([](DCB& d) { d.BaudRate = 14400; }) << 0 << 0;
    QTest::newRow("8N1 checked parity") << with([](DCB& d) { d.Flags |= fParity; }) << 0 << 9600;
    QTest::newRow("two stop bits") << with([](DCB& d) { d.StopBits = 2; }) << 0 << 9600;
    QTest::newRow("RTS/CTS") << with([](DCB& d) { d.Flags |= fOutxCtsFlow | fRtsflow; }) << 0
                             << 9600;
    QTest::newRow("XON/XOFF") << with([](DCB& d) { d.Flags |= fOutX | fInX; }) << 0 << 9600;
    QTest::newRow("rate 0") << with([](DCB& d) { d.BaudRate = 0; }) << IE_BAUDRATE << 0;
    QTest::newRow("9 data bits") << with([](DCB& d) { d.ByteSize = 9; }) << IE_BYTESIZE << 0;
    // A pseudo-terminal takes neither 7 data bits nor parity; a serial device takes both.
    QTest::newRow("7 data bits on a pty")
        << with([](DCB& d) { d.ByteSize = 7; }) << IE_BYTESIZE << 0;
    QTest::newRow("parity code 5") << with([](DCB& d) { d.Parity = 5; }) << IE_DEFAULT << 0;
    QTest::newRow("DTR/DSR") << with([](DCB& d) { d.Flags |= fOutxDsrFlow | fDtrflow; })
                             << IE_DEFAULT << 0;
    QTest::newRow("no such device") << with([](DCB& d) { d.Id = 77; }) << IE_NOPEN << 0;
}

void TstCommLayer::LineSettings() {
    QFETCH(DCB, dcb);
    QFETCH(int, result);
    QFETCH(int, lineRate);
    PtyPair pty;
    CommLayer layer;
    const int id = layer.OpenComm(pty.SlavePath(), 1024, 1024);
    QCOMPARE(id, 0);

    QCOMPARE(layer.SetCommState(dcb), result);
    QCOMPARE(layer.LastOsError().isEmpty(), result == 0);
    if (lineRate)
        QCOMPARE(pty.LineRate(), lineRate);
    // Whatever was refused, the line still carries bytes.
    QCOMPARE(layer.WriteComm(id, "ok", 2), 2);
    QVERIFY(Drained(layer, id));
    QCOMPARE(pty.ReadCount(2), QByteArray("ok"));
}

void TstCommLayer::NotificationsFollowMaskAndWindow() {
    PtyPair pty;
    CommLayer layer;
    Window window;
    const int id = layer.OpenComm(pty.SlavePath(), 1024, 1024);
    QVERIFY(id >= 0);
    QVERIFY(layer.SetCommEventMask(id, EV_TXEMPTY)); // received characters not recorded
    QVERIFY(layer.EnableCommNotification(id, &window, -1, -1));

    pty.Write("in");
    COMSTAT status;
    QTRY_COMPARE_WITH_TIMEOUT((layer.GetCommError(id, &status), int(status.cbInQue)), 2, 5000);
    QCOMPARE(window.Devices, QList<int>());
    QCOMPARE(layer.GetCommEventMask(id, EV_RXCHAR | EV_TXEMPTY), 0);

    QCOMPARE(layer.WriteComm(id, "out", 3), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Devices.isEmpty(), 5000);
    QCOMPARE(window.Devices.first(), id);
    QCOMPARE(layer.GetCommEventMask(id, EV_RXCHAR | EV_TXEMPTY), EV_TXEMPTY);
    QCOMPARE(layer.GetCommEventMask(id, EV_RXCHAR | EV_TXEMPTY), 0); // read and cleared

    QVERIFY(layer.SetCommEventMask(id, EV_RXCHAR | EV_TXEMPTY));
    pty.Write("more");
    QTRY_COMPARE_WITH_TIMEOUT((layer.GetCommError(id, &status), int(status.cbInQue)), 6, 5000);
    QCOMPARE(layer.GetCommEventMask(id, EV_RXCHAR), EV_RXCHAR); // what came since the mask

    // What was posted while the window was still notified reaches it, as a posted message
    // does; only what comes after the notification is switched off must not.
    QCoreApplication::sendPostedEvents(&window, CommNotifyEvent::EventType());
    window.Devices.clear();
    QVERIFY(layer.EnableCommNotification(id, nullptr, 0, 0));
    pty.Write("unseen");
    QTRY_COMPARE_WITH_TIMEOUT((layer.GetCommError(id, &status), int(status.cbInQue)), 12, 5000);
    QCoreApplication::processEvents();
    QCOMPARE(window.Devices, QList<int>());

    char buffer[32];
    QCOMPARE(layer.ReadComm(id, buffer, sizeof buffer), 12);
    QCOMPARE(QByteArray(buffer, 12), QByteArray("inmoreunseen"));
    QCOMPARE(layer.ReadComm(id, buffer, sizeof buffer), 0);
}

QTEST_MAIN(TstCommLayer)
void TstCommLayer::LineLossTexts_data() {
    QTest::addColumn<int>("loss");
    QTest::addColumn<QString>("systemError");
    QTest::addColumn<QString>("text");
    QTest::newRow("device gone") << int(LineLoss::DeviceGone) << ""
                                 << "the device is gone";
    QTest::newRow("hung up") << int(LineLoss::HungUp) << ""
                             << "the line hung up";
    QTest::newRow("read refused") << int(LineLoss::ReadFailed) << "Input/output error"
                                  << "a read failed: Input/output error";
    QTest::newRow("write refused") << int(LineLoss::WriteFailed) << "No space left on device"
                                   << "a write failed: No space left on device";
}

void TstCommLayer::LineLossTexts() {
    QFETCH(int, loss);
    QFETCH(QString, systemError);
    QFETCH(QString, text);
    QCOMPARE(LineLossText(LineLoss(loss), systemError), text);
}

// A pulled adapter: its end of the line closes and its name goes. Whatever failed before (an
// open of another device, which leaves its own error behind) is not the reason given.
void TstCommLayer::LostDeviceIsSaidGone_data() {
    QTest::addColumn<bool>("failedOpenBefore");
    QTest::addColumn<bool>("readFirst"); // the loss is met by a read, not by a look at the name
    QTest::newRow("looked at") << false << false;
    QTest::newRow("looked at, after a failed open") << true << false;
    QTest::newRow("met by a read, after a failed open") << true << true;
}

void TstCommLayer::LostDeviceIsSaidGone() {
    QFETCH(bool, failedOpenBefore);
    QFETCH(bool, readFirst);
    auto pty = std::make_unique<PtyPair>();
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyUSB0"));
    QVERIFY(QFile::link(pty->SlavePath(), link));
    CommLayer layer;
    const int id = layer.OpenComm(link, 1024, 1024);
    QVERIFY2(id >= 0, qPrintable(layer.LastOsError()));
    if (failedOpenBefore)
        QVERIFY(layer.OpenComm(dir.filePath(QStringLiteral("missing")), 1024, 1024) < 0);
    QCOMPARE(layer.LineLossReason(id), QString());

    pty.reset();
    QFile::remove(link);
    if (readFirst) {
        char buffer[16];
        QTRY_VERIFY_WITH_TIMEOUT(layer.ReadComm(id, buffer, sizeof buffer) < 0, 20000);
    }
    QVERIFY(layer.CheckLine(id));
    QCOMPARE(layer.LineLossReason(id), QString("the device is gone"));
}

#include "tst_comm_layer.moc"
