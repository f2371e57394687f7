// The device stays the program's from its first open: no other program takes it while the port
// is closed and opened again (a new rate, the same port opened again), and a program that
// holds it open without its lock is found by name.
#include "link/device_users.h"
#include "link/serial.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using SerialAction = std::function<void(TSerial&, int)>;
Q_DECLARE_METATYPE(SerialAction)

namespace {

// Another program's open of the device that waits for its lock: it gets it as soon as no open
// of ours holds it, however short the moment.
class Competitor {
public:
    explicit Competitor(const QString& path)
        : FHandle(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Competitor() {
        if (FWaiter.joinable())
            FWaiter.join();
        if (FHandle >= 0)
            ::close(FHandle);
    }
    bool Opened() const { return FHandle >= 0; }
    void Wait() {
        FWaiter = std::thread([this] {
            if (::flock(FHandle, LOCK_EX) == 0)
                Got = true;
        });
    }
    std::atomic<bool> Got{false};

private:
    int FHandle;
    std::thread FWaiter;
};

} // namespace

class TstDeviceHeld : public QObject {
    Q_OBJECT
private slots:
    void NotTakenInBetween_data();
    void NotTakenInBetween();
    void ProgramHoldingItIsNamed_data();
    void ProgramHoldingItIsNamed();
};

void TstDeviceHeld::NotTakenInBetween_data() {
    QTest::addColumn<SerialAction>("change");
    QTest::newRow("a new rate") << SerialAction(
        [](TSerial& port, int n) { port.SetBaudrate(n % 2 ? 19200 : 9600); });
    // As the engine changes the rate: closed, the rate set, opened again.
    QTest::newRow("closed and opened at a new rate") << SerialAction([](TSerial& port, int n) {
        port.SetPortOpen(false);
        port.SetBaudrate(n % 2 ? 57600 : 2400);
        port.SetPortOpen(true);
    });
    QTest::newRow("opened again") << SerialAction(
        [](TSerial& port, int) { port.SetPortOpen(true); });
}

void TstDeviceHeld::NotTakenInBetween() {
    QFETCH(SerialAction, change);
    PtyPair pty;
    QVERIFY(pty.IsValid());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyUSB0"));
    QVERIFY(QFile::link(pty.SlavePath(), link));
    qputenv("UPLOAD_COM1", QFile::encodeName(link));

    Competitor competitor(pty.SlavePath());
    QVERIFY(competitor.Opened());
    auto port = std::make_unique<TSerial>();
    QStringList boxes;
    port->ErrorBox = [&boxes](const QString& text) { boxes << text; };
    port->SetDataBits(d8bit);
    port->SetPortOpen(true);
    QVERIFY2(port->PortOpen(), qPrintable(port->LastOsError()));
    competitor.Wait();
    for (int n = 0; n < 40; ++n) {
        change(*port, n);
        // The event loop runs between the changes, as it does between the engine's ticks.
        QTest::qWait(1);
        QVERIFY2(port->PortOpen() && !competitor.Got, qPrintable(QString::number(n)));
    }
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    // The program's end lets it go: the competitor, which was waiting all along, has it.
    port.reset();
    QTRY_VERIFY_WITH_TIMEOUT(competitor.Got, 20000);
}

void TstDeviceHeld::ProgramHoldingItIsNamed_data() {
    QTest::addColumn<bool>("byLink");  // the holder and the search name the device differently
    QTest::addColumn<bool>("ownOpen"); // this program has it open too
    QTest::newRow("by its device name") << false << false;
    QTest::newRow("by a link to it") << true << false;
    QTest::newRow("beside this program's own open") << true << true;
}

void TstDeviceHeld::ProgramHoldingItIsNamed() {
    QFETCH(bool, byLink);
    QFETCH(bool, ownOpen);
#ifndef Q_OS_LINUX
    QSKIP("the programs that hold a device are read from /proc");
#endif
    PtyPair pty;
    QVERIFY(pty.IsValid());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("by-id"));
    QVERIFY(QFile::link(pty.SlavePath(), link));
    const QString searched = byLink ? link : pty.SlavePath();

    TSerial port;
    port.ErrorBox = [](const QString&) {};
    if (ownOpen) {
        qputenv("UPLOAD_COM1", QFile::encodeName(link));
        port.SetDataBits(d8bit);
        port.SetPortOpen(true);
        QVERIFY2(port.PortOpen(), qPrintable(port.LastOsError()));
    }
    // This program's own opens (the port, its lock) are no other program's.
    QCOMPARE(OtherUsersOf(searched), QList<DeviceUser>());

    // A terminal program's way: the device opened and held, no lock taken.
    QProcess holder;
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec sleep 60 3<>\"$0\""),
                  byLink ? pty.SlavePath() : link});
    QVERIFY(holder.waitForStarted());
    const QList<DeviceUser> expected{{QStringLiteral("sleep"), holder.processId()}};
    QTRY_COMPARE_WITH_TIMEOUT(OtherUsersOf(searched), expected, 20000);
    QCOMPARE(DeviceUsersText(OtherUsersOf(searched)),
             QStringLiteral("sleep (pid %1)").arg(holder.processId()));
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QCOMPARE(OtherUsersOf(searched), QList<DeviceUser>());
}

QTEST_MAIN(TstDeviceHeld)
#include "tst_device_held.moc"
