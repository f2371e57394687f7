// What the comms dialog, the link check and --list-ports say of a port's device: its identity
// from the system's list (a fake one here, shaped as QSerialPortInfo's), pseudo-terminals and
// links to them made by the test, and the adapters named when a port is the wrong one.
#include "link/port_inventory.h"
#include "support/fake_ports.h"
#include "support/pty_pair.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using FakePorts::Bare;
using FakePorts::Ftdi;

// Checks what PortInventory says of a port, mostly from device lists the test hands it, so the
// results don't depend on the machine's own hardware. Where a link has to be followed or a line
// must exist, a real pseudo-terminal stands behind it. Port numbers are turned into devices
// through the UPLOAD_COM variables, which belong to the whole process; tests that set them
// therefore unset them at their end. The last test alone uses the system's list, with the folder
// of persistent names moved to a temporary one.
class TstPortInventory : public QObject {
    Q_OBJECT
private slots:
    void identity_data();
    void identity();
    void linksAndPseudoTerminals();
    void portText();
    void adapterHint_data();
    void adapterHint();
    void hintOnlyForAPortWithNothingKnownBehindIt_data();
    void hintOnlyForAPortWithNothingKnownBehindIt();
    void refreshSeesAdaptersComeAndGo();
    void persistentNames_data();
    void persistentNames();
};

void TstPortInventory::identity_data() {
    QTest::addColumn<SerialDeviceRecord>("record");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<bool>("known");

    QTest::newRow("USB adapter, all fields") << Ftdi() << "/dev/ttyUSB0"
                                             << "FT232R USB UART (FTDI, A50285BI)" << true;
    // A listed device with empty fields and a path missing from the list both count as not known,
    // but their texts differ; compare "nothing found there" below.
    QTest::newRow("USB adapter, no fields") << Bare("/dev/ttyUSB1") << "/dev/ttyUSB1"
                                            << "(nothing known of it)" << false;
    // The ids alone make a device known. They are written as four hexadecimal digits each, so 0x43
    // becomes 0043.
    QTest::newRow("USB ids only") << SerialDeviceRecord{"/dev/ttyACM0", {},     {},  {},
                                                        true,           0x2341, 0x43}
                                  << "/dev/ttyACM0"
                                  << "USB 2341:0043" << true;
    // Without a product name the brackets stand alone, and the missing serial number leaves no
    // comma behind.
    QTest::newRow("manufacturer only")
        << SerialDeviceRecord{"/dev/ttyUSB2", {}, "Prolific", {}, false, 0, 0} << "/dev/ttyUSB2"
        << "(Prolific)" << true;
    QTest::newRow("nothing behind the port") << Ftdi() << "/dev/ttyS1"
                                             << "(nothing found there)" << false;
    // The serial port takes a bare name for one in /dev.
    QTest::newRow("bare name") << Ftdi() << "ttyUSB0"
                               << "FT232R USB UART (FTDI, A50285BI)" << true;
}

void TstPortInventory::identity() {
    QFETCH(SerialDeviceRecord, record);
    QFETCH(QString, path);
    QFETCH(QString, identity);
    QFETCH(bool, known);
    // The empty record comes first, so a lookup that simply took the first entry would fail.
    const PortInventory ports = FakePorts::Listing({Bare("/dev/ttyS0"), record});
    QCOMPARE(ports.IdentityText(path), identity);
    QCOMPARE(ports.Known(path), known);
}

void TstPortInventory::linksAndPseudoTerminals() {
    PtyPair pty;
    QVERIFY(pty.IsValid());
    QTemporaryDir dir;
    const QString link = dir.filePath("by-id-unit");
    QVERIFY(QFile::link(pty.SlavePath(), link));

    // Not in the system's list: a pseudo-terminal is still something, the line of a simulated
    // unit, and a link is followed to it.
    const PortInventory unlisted = FakePorts::Listing({Ftdi()});
    QCOMPARE(unlisted.IdentityText(pty.SlavePath()), QString("(pseudo-terminal)"));
    QCOMPARE(unlisted.IdentityText(link), QString("(pseudo-terminal)"));
    QVERIFY(unlisted.Known(link));
    // The arrow appears only where the name leads somewhere else; a device's own name is given
    // once.
    QCOMPARE(PortInventory::DeviceText(link), link + " -> " + pty.SlavePath());
    QCOMPARE(PortInventory::DeviceText(pty.SlavePath()), pty.SlavePath());

    // Listed, the link finds the device's record.
    const PortInventory listed = FakePorts::Listing({Ftdi(pty.SlavePath())});
    // Compares addresses: Find returns a pointer to the inventory's own record, not to a copy, so
    // it is good only as long as that record stays in place.
    QCOMPARE(listed.Find(link), &listed.Devices().first());
    QCOMPARE(listed.IdentityText(link), QString("FT232R USB UART (FTDI, A50285BI)"));
    // The list goes before the pseudo-terminal rule: the same kind of line that is known while
    // unlisted is not known once it is listed with empty fields.
    const PortInventory nothingKnown = FakePorts::Listing({Bare(pty.SlavePath())});
    QVERIFY(!nothingKnown.Known(link));
}

void TstPortInventory::portText() {
    PtyPair pty;
    qputenv("UPLOAD_COM1", "/dev/ttyUSB0");
    qputenv("UPLOAD_COM2", "/dev/ttyS1");
    qputenv("UPLOAD_COM3", pty.SlavePath().toLocal8Bit());
    const PortInventory ports = FakePorts::Listing({Ftdi()});
    QCOMPARE(ports.PortText(1), QString("1   /dev/ttyUSB0   FT232R USB UART (FTDI, A50285BI)"));
    QCOMPARE(ports.PortText(2), QString("2   /dev/ttyS1   (nothing found there)"));
    QCOMPARE(ports.PortText(3), "3   " + pty.SlavePath() + "   (pseudo-terminal)");
    // Cleared so that the following tests don't find these devices behind ports 1 to 3.
    qunsetenv("UPLOAD_COM1");
    qunsetenv("UPLOAD_COM2");
    qunsetenv("UPLOAD_COM3");
    // With no UPLOAD_COM4 set, the port falls back to the system's name, which counts from 0: port
    // 4 is ttyS3. The check needs that variable to be absent from the environment.
    QCOMPARE(PortInventory::PortDevice(4), QString("/dev/ttyS3"));
}

void TstPortInventory::adapterHint_data() {
    QTest::addColumn<QList<SerialDeviceRecord>>("devices");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("hint");

    QTest::newRow("none") << QList<SerialDeviceRecord>() << 1 << "No serial adapter found.";
    // A device the system knows nothing of is no adapter to suggest.
    QTest::newRow("only unknown ones")
        << QList<SerialDeviceRecord>{Bare("/dev/ttyS0"), Bare("/dev/ttyUSB3")} << 1
        << "No serial adapter found.";
    // The empty ttyS0 is left out of the hint, and the adapter goes by its product name alone,
    // without manufacturer or serial number.
    QTest::newRow("one") << QList<SerialDeviceRecord>{Bare("/dev/ttyS0"), Ftdi()} << 1
                         << "Serial adapters found: /dev/ttyUSB0 (FT232R USB UART). To use it "
                            "as port 1, set UPLOAD_COM1=/dev/ttyUSB0.";
    // The second adapter has no product name, so its manufacturer stands in. With more than one to
    // choose from, the first listed serves as the example, and the port number decides the
    // variable's name.
    QTest::newRow("two, for port 3")
        << QList<SerialDeviceRecord>{Ftdi(),
                                     {"/dev/ttyACM0", {}, "Arduino", {}, true, 0x2341, 0x43}}
        << 3
        << "Serial adapters found: /dev/ttyUSB0 (FT232R USB UART), /dev/ttyACM0 (Arduino). To "
           "use one as port 3, set UPLOAD_COM3 to it, for example UPLOAD_COM3=/dev/ttyUSB0.";
}

void TstPortInventory::adapterHint() {
    QFETCH(QList<SerialDeviceRecord>, devices);
    QFETCH(int, port);
    QFETCH(QString, hint);
    QCOMPARE(FakePorts::Listing(devices).AdapterHint(port), hint);
}

void TstPortInventory::hintOnlyForAPortWithNothingKnownBehindIt_data() {
    // The terminal's path exists only once the test has opened it, so the row carries a
    // placeholder that the test function replaces.
    QTest::addColumn<QString>("com1"); // "PTY": a pseudo-terminal of the test
    QTest::addColumn<bool>("hint");
    QTest::newRow("the adapter itself") << "/dev/ttyUSB0" << false;
    QTest::newRow("a simulated unit's line") << "PTY" << false;
    // Being listed is not enough to silence the hint: what counts is whether anything is known of
    // the device.
    QTest::newRow("listed, nothing known") << "/dev/ttyS0" << true;
    QTest::newRow("nothing there") << "/nonexistent/ttyUSB9" << true;
}

void TstPortInventory::hintOnlyForAPortWithNothingKnownBehindIt() {
    QFETCH(QString, com1);
    QFETCH(bool, hint);
    PtyPair pty;
    qputenv("UPLOAD_COM1", (com1 == "PTY" ? pty.SlavePath() : com1).toLocal8Bit());
    const PortInventory ports = FakePorts::Listing({Bare("/dev/ttyS0"), Ftdi()});
    // Only the choice between hint and empty text is tested here, so the expected hint is taken
    // from AdapterHint, whose wording has its own test.
    QCOMPARE(ports.HintForUnknownPort(1), hint ? ports.AdapterHint(1) : QString());
    qunsetenv("UPLOAD_COM1");
}

void TstPortInventory::refreshSeesAdaptersComeAndGo() {
    QList<SerialDeviceRecord> plugged;
    // The inventory asks this function for its list, and the function reads plugged by reference,
    // so changing plugged acts like plugging an adapter in or out.
    PortInventory ports([&plugged] { return plugged; });
    QCOMPARE(ports.IdentityText("/dev/ttyUSB0"), QString("(nothing found there)"));
    // Refresh returns whether the list has changed: false here, as it is still empty, and true
    // below both when the adapter comes and when it goes.
    QVERIFY(!ports.Refresh());
    plugged << Ftdi();
    QVERIFY(ports.Refresh());
    QCOMPARE(ports.IdentityText("/dev/ttyUSB0"), QString("FT232R USB UART (FTDI, A50285BI)"));
    plugged.clear();
    QVERIFY(ports.Refresh());
    QCOMPARE(ports.AdapterHint(1), QString("No serial adapter found."));
}

void TstPortInventory::persistentNames_data() {
    QTest::addColumn<QString>("name"); // a link to a pseudo-terminal in the by-id folder
    QTest::addColumn<QString>("identity");
    // Between "usb-" and "-if00" stand manufacturer, product and serial number joined by
    // underscores; those within the product become spaces, as in FT232R USB UART.
    QTest::newRow("manufacturer, product, serial number")
        << "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
        << "FT232R USB UART (FTDI, A50285BI)";
    // The last word, "Serial", belongs to the product here and must not be taken for a serial
    // number.
    QTest::newRow("no serial number") << "usb-1a86_USB_Serial-if00-port0"
                                      << "USB Serial (1a86)";
    // The name ends after the interface, so the "-port0" part can't be required.
    QTest::newRow("a modem's interface, no port") << "usb-Telit_LE910_3456789-if03"
                                                  << "LE910 (Telit, 3456789)";
    // Not an adapter name of udev's: the line stays a pseudo-terminal.
    QTest::newRow("another kind of name") << "pci-0000:00:16.3"
                                          << "(pseudo-terminal)";
}

// Where the system's own list does not know a device (here a pseudo-terminal), udev's persistent
// name of the adapter says what it is; the folder is the test's own.
void TstPortInventory::persistentNames() {
    QFETCH(QString, name);
    QFETCH(QString, identity);
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    PtyPair line;
    QVERIFY(line.IsValid());
    QVERIFY(QFile::link(line.SlavePath(), byId.filePath(name)));
    const QByteArray before = qgetenv("UPLOAD_SERIAL_BY_ID");
    qputenv("UPLOAD_SERIAL_BY_ID", byId.path().toLocal8Bit());
    // Must be built while the variable points to the test's folder. The variable is put back
    // before the checks, so they pass only if the constructor has already taken the names in.
    const PortInventory system;
    qputenv("UPLOAD_SERIAL_BY_ID", before);
    QCOMPARE(system.IdentityText(line.SlavePath()), identity);
    // Asked by the link, the inventory must follow it to the device and come to the same text as
    // for the device's own path.
    QCOMPARE(system.IdentityText(byId.filePath(name)), identity);
}

QTEST_GUILESS_MAIN(TstPortInventory)
#include "tst_port_inventory.moc"
