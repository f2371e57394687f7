// Two units flashed side by side on two USB adapters behind one hub, and the hub drops out in the
// middle of the blocks: the adapters come back under each other's names. Each upload must end
// with its own unit whole, or wait and say why; never one unit's settings in the other.
// transceiver-upload-cli and transceiver-sim run as processes; the simulated adapters have
// persistent names of their own, as udev gives them in /dev/serial/by-id.
#include "e2e/cli_run.h"
#include "e2e/upload_run.h"
#include "support/hex_image.h"
#include "support/sim_process.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>
#include <array>
#include <memory>

namespace {

constexpr int Complete = 0;
constexpr int GivenUp = 7;
constexpr int Units = 2;
const QString Completed = QStringLiteral("Program complete, click on <Close> button");

QString AdapterSerial(int unit) {
    return QStringLiteral("BA000%1").arg(unit + 1);
}

QString AdapterName(int unit) {
    return QStringLiteral("usb-Transceiver_Bench_Adapter_%1-if00-port0").arg(AdapterSerial(unit));
}

} // namespace

class TstSwappedAdaptersE2e : public QObject {
    Q_OBJECT
private slots:
    void adaptersBackUnderEachOthersNames_data();
    void adaptersBackUnderEachOthersNames();
};

void TstSwappedAdaptersE2e::adaptersBackUnderEachOthersNames_data() {
    QTest::addColumn<bool>("byAdapterName"); // the device named as /dev/serial/by-id names it
    QTest::addColumn<int>("status");
    // The system's names swap: each upload finds the other's adapter at its name, sends it
    // nothing and waits for its own, until it gives up.
    QTest::newRow("named as the system numbers it") << false << GivenUp;
    // The adapter's own name follows it: each upload goes on with its own unit.
    QTest::newRow("named by its adapter") << true << Complete;
}

void TstSwappedAdaptersE2e::adaptersBackUnderEachOthersNames() {
    QFETCH(bool, byAdapterName);
    QFETCH(int, status);

    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    const QString byId = devices.filePath("by-id");
    QVERIFY(QDir().mkpath(byId));
    const auto systemName = [&](int unit) {
        return devices.filePath(QString("ttyUSB%1").arg(unit));
    };
    const auto adapterPath = [&](int unit) { return byId + "/" + AdapterName(unit); };

    // Each unit with values of its own; the line is pulled once the third block is confirmed
    // and comes back under the other adapter's system name.
    std::array<std::unique_ptr<SimProcess>, Units> units;
    std::array<QJsonObject, Units> before;
    for (int i = 0; i < Units; ++i) {
        units[i] = std::make_unique<SimProcess>(
            QStringList{"--baud",
                        "57600",
                        "--reset-seconds",
                        "1",
                        "--config",
                        QString("UFQ=45%1.1250").arg(i + 1),
                        "--config",
                        QString("CID=KOVI LINK BENCH STAND %1").arg(i + 1, 2, 10, QChar('0')),
                        "--factory",
                        QString("EIDS=SN10000%1").arg(i + 1),
                        "--factory",
                        QString("UIF=%1.5").arg(i + 3),
                        "--link",
                        systemName(i),
                        "--replug-link",
                        systemName(1 - i),
                        "--adapter-link",
                        adapterPath(i),
                        "--replug-after-block",
                        "3",
                        "--replug-seconds",
                        "2"});
        QVERIFY2(units[i]->Start(), qPrintable(units[i]->Error()));
        before[i] = units[i]->State();
    }

    const HexImage::Layout image = HexImage::SeededLayout({64}, 5);
    QProcessEnvironment environment = Environment(QString());
    environment.insert("UPLOAD_SERIAL_BY_ID", byId);
    std::array<CliRun, Units> runs;
    for (int i = 0; i < Units; ++i) {
        QVERIFY2(runs[i].Install(), qPrintable(runs[i].Error));
        QVERIFY(HexImage::WriteFile(runs[i].Path(UploadRun::ImageName), image));
        runs[i].Start({"--device", byAdapterName ? adapterPath(i) : systemName(i), "--baud",
                       "57600", "--fast", "--give-up-after", "8", UploadRun::ImageName},
                      environment);
    }
    for (int i = 0; i < Units; ++i) {
        QVERIFY2(runs[i].Finish(), qPrintable(runs[i].Error));
        QVERIFY2(runs[i].Status == status, qPrintable(runs[i].Transcript()));
    }
    // The system's names did swap.
    for (int i = 0; i < Units; ++i)
        QCOMPARE(QFileInfo(systemName(1 - i)).canonicalFilePath(),
                 units[i]->State().value("line").toString());

    for (int i = 0; i < Units; ++i) {
        const QString transcript = runs[i].Transcript();
        QVERIFY2(units[i]->Stop(), qPrintable(units[i]->Diagnostics()));
        const QJsonObject after = units[i]->State();
        if (status == Complete) {
            QCOMPARE(runs[i].Out.last(), Completed);
            QVERIFY2(units[i]->Flash() == HexImage::Flash(image),
                     "a unit's flash is not the image");
            QCOMPARE(ValuesText(after, "config"), ValuesText(before[i], "config"));
            QCOMPARE(ValuesText(after, "factory"), ValuesText(before[i], "factory"));
            continue;
        }
        // Nothing reached the unit after its line went, and its values are its own.
        QCOMPARE(after.value("blocks_received").toInt(), 3);
        QCOMPARE(ValuesText(after, "config"), ValuesText(before[i], "config"));
        QCOMPARE(ValuesText(after, "factory"), ValuesText(before[i], "factory"));
        const QString waiting =
            QString("A different device is now at %1 (Bench Adapter (Transceiver, %2)): waiting "
                    "for the unit's own adapter...")
                .arg(systemName(i), AdapterSerial(1 - i));
        QVERIFY2(runs[i].Out.filter(waiting).size() >= 1, qPrintable(transcript));
        QVERIFY2(runs[i].Out.filter("The line to the unit is back").isEmpty(),
                 qPrintable(transcript));
        QVERIFY2(runs[i].Err.contains("gave up: the line to the unit is lost ("),
                 qPrintable(runs[i].Err));
    }
}

QTEST_GUILESS_MAIN(TstSwappedAdaptersE2e)
#include "tst_swapped_adapters_e2e.moc"
