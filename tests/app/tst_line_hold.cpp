// The engine while the line to the unit is lost, as when a USB adapter is pulled and plugged
// back: the step is held (nothing sent, no wait counted), the loss is said in red and logged,
// and once the device is back under its name the interrupted exchange is done again.
#include "app/label_colour.h"
#include "link/line_watch.h"
#include "link/scomm2.h"
#include "support/engine_fixture.h"
#include "support/fake_ports.h"
#include "support/ordinary_user.h"
#include "support/scripted_link_unit.h"
#include "ui_form1.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {
// The capture lines from the loss to the return, both included.
QList<QByteArray> LossInLog(const QList<QByteArray>& log) {
    QList<QByteArray> between;
    bool in = false;
    for (const QByteArray& line : log) {
        in = in || line.startsWith("[lost]");
        if (in)
            between << line;
        if (line.startsWith("[back]"))
            break;
    }
    return between;
}

// "Use address above", and the adapter pulled before the unit answers: the engine holds.
bool PulledDuringTheLinkCheck(EngineFixture& f) {
    f.Form1().BtnDefAddrClick();
    f.Tick();
    if (f.TakeSent() != "<0001/RET?\r")
        return false;
    f.PullAdapter();
    f.Tick();
    return f.Engine().HeldForLostLine();
}

// What keeps the device under the adapter's name from opening, while it lives.
enum class Refusal { HeldElsewhere, NoPermission, NotATerminal };
struct RefusalScope {
    int Held = -1; // another program's open of the device, with its lock
    std::unique_ptr<OrdinaryUser> User;
    QString Device;
    ~RefusalScope() { End(); }
    void End() {
        if (Held >= 0)
            ::close(Held);
        Held = -1;
        User.reset();
        if (!Device.isEmpty())
            QFile::setPermissions(Device, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::WriteGroup);
    }
};

// "The line to the unit is lost (REASON). Waiting for PORT to come back...", with the port
// named as the dialog names it, and its device.
bool IsLostText(const QString& text, const QString& device) {
    static const QRegularExpression lost(
        QStringLiteral("^The line to the unit is lost \\((.+)\\)\\. Waiting for (.+) to come "
                       "back\\.\\.\\.$"));
    const QRegularExpressionMatch match = lost.match(text);
    return match.hasMatch() && match.captured(2) == QStringLiteral("COM1 (%1)").arg(device);
}
} // namespace

Q_DECLARE_METATYPE(Refusal)

class TstLineHold : public QObject {
    Q_OBJECT
private slots:
    void waitIsHeldAndTheCommandSentAgain();
    void answerBeforeTheLossIsTaken();
    void pauseGoesOnWhereItWas();
    void onlyTheUnitsOwnAdapterIsTaken_data();
    void onlyTheUnitsOwnAdapterIsTaken();
    void deviceThatDoesNotOpenIsSaid_data();
    void deviceThatDoesNotOpenIsSaid();
};

void TstLineHold::waitIsHeldAndTheCommandSentAgain() {
    EngineFixture f;
    QVERIFY2(f.StartWithScriptOnAdapter(), qPrintable(f.Problem));
    f.EnableCapture();
    f.Form1().BtnDefAddrClick();
    f.Tick(); // "RET?" goes; the unit is pulled before it answers
    QCOMPARE(f.TakeSent(), QByteArray("<0001/RET?\r"));
    const QString checking = f.Text("Label14");
    f.PullAdapter();

    // Far longer than the wait's 38 ticks: it neither counts down nor times out.
    f.Ticks(150);
    QCOMPARE(int(f.Engine().StepNo), 17);
    QVERIFY(f.Engine().HeldForLostLine());
    QVERIFY2(IsLostText(f.Text("Label14"), f.AdapterPath()), qPrintable(f.Text("Label14")));
    QCOMPARE(FontColour(f.Ui().Label14), ColourRed);
    QVERIFY(f.Ui().ChFnBox->isHidden());

    QVERIFY(f.PlugAdapterBack());
    ScriptedUnit unit;
    f.Responder = std::ref(unit);
    // Tried again about once a second; the first try after the return opens it.
    QVERIFY(f.TickUntil([&] { return !f.Engine().HeldForLostLine(); }, LineWatch::RetryTicks + 2));
    QCOMPARE(f.Text("Label14"), checking);
    QCOMPARE(FontColour(f.Ui().Label14), ColourBlue);
    QVERIFY(f.TickUntilIdle(40));
    QCOMPARE(f.TakeSent(), QByteArray("<0001/RET?\r"));
    QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
    QVERIFY(f.Ui().ChFnBox->isVisible());
    QVERIFY(f.Reported.isEmpty() && f.Boxes.isEmpty());

    const QList<QByteArray> loss = LossInLog(f.CaptureLines());
    QVERIFY2(loss.size() >= 2, qPrintable(f.CaptureLines().join('\n')));
    QVERIFY2(loss.first().startsWith("[lost]COM1 (" + f.AdapterPath().toLocal8Bit() + "): "),
             loss.first().constData());
    QVERIFY2(loss.last().startsWith("[back]COM1 (" + f.AdapterPath().toLocal8Bit() + ")"),
             loss.last().constData());
    // Nothing was logged as sent while the line was gone: the held step did not even tick.
    QCOMPARE(loss.size(), 2);
    const QList<QByteArray> log = f.CaptureLines();
    QCOMPARE(log.at(log.indexOf(loss.last()) + 1), QByteArray("[ot]<0001/RET?[cr]"));
}

void TstLineHold::answerBeforeTheLossIsTaken() {
    EngineFixture f;
    QVERIFY2(f.StartWithScriptOnAdapter(), qPrintable(f.Problem));
    f.Form1().BtnDefAddrClick();
    f.Tick();
    QCOMPARE(f.TakeSent(), QByteArray("<0001/RET?\r"));
    // The answer is in, then the line goes before the next tick looks.
    f.UnitSends(">0001/RET=MERO-KOVI CTRL  2.05\r\n");
    f.PullAdapter();
    f.Ticks(60);
    QVERIFY(f.Engine().HeldForLostLine());
    QCOMPARE(f.Engine().ReplyLine, QByteArray(">0001/RET=MERO-KOVI CTRL  2.05"));

    QVERIFY(f.PlugAdapterBack());
    QVERIFY(f.TickUntilIdle(LineWatch::RetryTicks + 10));
    // Confirmed before the loss, so not asked again.
    QCOMPARE(f.TakeSent(), QByteArray());
    QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
}

void TstLineHold::pauseGoesOnWhereItWas() {
    EngineFixture f;
    QVERIFY2(f.StartWithScriptOnAdapter(4), qPrintable(f.Problem)); // upload at 19200
    ScriptedUnit unit;
    f.Responder = std::ref(unit);
    f.Form1().BtnOverrideAddrClick();
    // The pause while the unit changes its rate, five of its 28 ticks gone.
    QVERIFY(
        f.TickUntil([&] { return f.Engine().StepNo == 31 && f.Engine().WaitTicks == 5; }, 1000));
    f.TakeSent();
    f.PullAdapter();
    f.Ticks(100);
    QCOMPARE(int(f.Engine().StepNo), 31);
    QCOMPARE(int(f.Engine().WaitTicks), 5);
    QVERIFY2(IsLostText(f.Text("Label14"), f.AdapterPath()), qPrintable(f.Text("Label14")));

    // The unit keeps the rate it was moved to; the port comes back at the rate it had.
    QVERIFY(f.PlugAdapterBack());
    QVERIFY(f.TickUntil([&] { return !f.Engine().HeldForLostLine(); }, LineWatch::RetryTicks + 2));
    QCOMPARE(int(f.Engine().WaitTicks), 6); // the tick of the return went on with the pause
    f.ClearHistory();
    QVERIFY(f.TickUntilIdle(60));
    QCOMPARE(f.TicksIn(31), 28 - 6);
    QCOMPARE(f.TakeSent(), QByteArray("<0001/RET?\r"));
    QCOMPARE(f.Wire().last().Rate, 19200);
    QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
}

void TstLineHold::onlyTheUnitsOwnAdapterIsTaken_data() {
    QTest::addColumn<SerialDeviceRecord>("comesBack"); // what the system lists at the name
    QTest::addColumn<bool>("taken");
    const SerialDeviceRecord own = FakePorts::Ftdi();
    SerialDeviceRecord otherSerial = own;
    otherSerial.SerialNumber = QStringLiteral("B7X99QZ");
    SerialDeviceRecord otherProduct = own;
    otherProduct.ProductId = 0x6015;
    QTest::newRow("the same adapter") << own << true;
    QTest::newRow("another serial number") << otherSerial << false;
    QTest::newRow("another product, the same serial number") << otherProduct << false;
    QTest::newRow("a device the system knows nothing of") << FakePorts::Bare(QString()) << false;
}

// Two adapters side by side, and a hub that drops out: the other unit's adapter may come back
// under this one's name. The engine waits for its own and says why; nothing goes to the other.
void TstLineHold::onlyTheUnitsOwnAdapterIsTaken() {
    QFETCH(SerialDeviceRecord, comesBack);
    QFETCH(bool, taken);
    EngineFixture f;
    SerialDeviceRecord listed = FakePorts::Ftdi(f.AdapterPath());
    f.Comms().Ports = PortInventory([&] { return QList<SerialDeviceRecord>{listed}; });
    QVERIFY2(f.StartWithScriptOnAdapter(), qPrintable(f.Problem));
    QVERIFY(PulledDuringTheLinkCheck(f));

    comesBack.Device = f.AdapterPath();
    listed = comesBack;
    QVERIFY(f.PlugAdapterBack());
    ScriptedUnit unit;
    f.Responder = std::ref(unit);
    f.Ticks(3 * LineWatch::RetryTicks);
    QCOMPARE(f.Engine().HeldForLostLine(), !taken);
    if (taken) {
        QVERIFY(f.TickUntilIdle(40));
        QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
        return;
    }
    QCOMPARE(f.TakeSent(), QByteArray());
    QCOMPARE(f.Text("Label14"),
             QString("The line to the unit is lost (the device is gone). A different device is "
                     "now at %1 (%2): waiting for the unit's own adapter...")
                 .arg(f.AdapterPath(), f.Comms().Ports.IdentityText(f.AdapterPath())));
    QCOMPARE(int(f.Engine().StepNo), 17);

    // Its own adapter back at the name: taken, and the check goes on.
    listed = FakePorts::Ftdi(f.AdapterPath());
    QVERIFY(f.TickUntil([&] { return !f.Engine().HeldForLostLine(); }, LineWatch::RetryTicks + 2));
    QVERIFY(f.TickUntilIdle(40));
    QCOMPARE(f.TakeSent(), QByteArray("<0001/RET?\r"));
    QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
}

void TstLineHold::deviceThatDoesNotOpenIsSaid_data() {
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("reason"); // what is said in the brackets
    QTest::newRow("another program holds it")
        << Refusal::HeldElsewhere << "the device is in use by another program";
    // Root may open anything: the program runs as an ordinary user then.
    QTest::newRow("no permission") << Refusal::NoPermission << "Permission denied";
    QTest::newRow("not a serial device")
        << Refusal::NotATerminal << "not a serial device: Inappropriate ioctl for device";
}

// The name is back but its device does not open: said with the system's reason, tried again
// about once a second, and taken once it opens.
void TstLineHold::deviceThatDoesNotOpenIsSaid() {
    QFETCH(Refusal, refusal);
    QFETCH(QString, reason);
    EngineFixture f;
    QVERIFY2(f.StartWithScriptOnAdapter(), qPrintable(f.Problem));
    QVERIFY(PulledDuringTheLinkCheck(f));

    RefusalScope scope;
    const QString plainFile = f.Dir() + "/not-a-line";
    if (refusal == Refusal::NotATerminal) {
        QFile file(plainFile);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a file, not a line\n") > 0);
        file.close();
        QVERIFY(QFile::link(plainFile, f.AdapterPath()));
    } else {
        QVERIFY(f.PlugAdapterBack());
        const QString device = f.Pty().SlavePath();
        if (refusal == Refusal::HeldElsewhere) {
            scope.Held = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
            QVERIFY(scope.Held >= 0 && ::flock(scope.Held, LOCK_EX | LOCK_NB) == 0);
        } else {
            scope.Device = device;
            QVERIFY(QFile::setPermissions(device, QFileDevice::Permissions()));
            // The name's folder is open to the ordinary user, the device itself is not.
            QVERIFY(OrdinaryUser::Share(f.Dir()));
            scope.User = std::make_unique<OrdinaryUser>();
        }
    }
    const QString refused = QString("The line to the unit is lost (the device is gone). COM1 (%1) "
                                    "is there but does not open (%2). Waiting for it to come "
                                    "back...")
                                .arg(f.AdapterPath(), reason);
    QVERIFY2(f.TickUntil([&] { return f.Text("Label14") == refused; }, 3 * LineWatch::RetryTicks),
             qPrintable(f.Text("Label14")));
    QVERIFY(f.Engine().HeldForLostLine());
    QCOMPARE(f.TakeSent(), QByteArray());

    // The cause gone (the program closed, the permission given, the adapter back): taken.
    scope.End();
    if (refusal == Refusal::NotATerminal) {
        QVERIFY(QFile::remove(f.AdapterPath()));
        QVERIFY(f.PlugAdapterBack());
    }
    ScriptedUnit unit;
    f.Responder = std::ref(unit);
    QVERIFY(f.TickUntil([&] { return !f.Engine().HeldForLostLine(); }, 3 * LineWatch::RetryTicks));
    QVERIFY(f.TickUntilIdle(40));
    QCOMPARE(f.Text("Label8"), QString("KOVI/MERO on address: 0001, software version 2.05"));
}

QTEST_MAIN(TstLineHold)
#include "tst_line_hold.moc"
