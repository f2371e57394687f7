// The link check and the baud search end to end: the real window, driven by clicks, against
// transceiver-sim as a process, up to the file panel showing the unit's address and version.
#include "e2e/e2e_bench.h"

#include <QJsonArray>
#include <QtTest>

class TstLinkCheckE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void unitIsFoundAndShown_data();
    void unitIsFoundAndShown();
};

void TstLinkCheckE2e::unitIsFoundAndShown_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<int>("uploadBaud");
    QTest::addColumn<QString>("typedAddress"); // empty: the start-up address 0001 is kept
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("unitAddress"); // where the unit answers at the end
    QTest::addColumn<QString>("rateCommand"); // the move to the upload rate, empty for none

    QTest::newRow("use address above at 9600") << QStringList{"--unit-version", "1.93"} << 9600
                                               << QString() << false << "0001" << QString();
    // The unit is found at 2400 and moved to the upload rate.
    QTest::newRow("search finds 2400, moves the unit to 9600")
        << QStringList{"--baud", "2400", "--address", "0042", "--unit-version", "2.04"} << 9600
        << "0042" << true << "0042"
        << "<0042/SBR=9600";
    // Found at the upload rate itself: no move. The search's broadcast gives the unit the
    // address typed, at which it then answers.
    QTest::newRow("search finds the upload rate, gives the address")
        << QStringList{"--baud", "38400", "--address", "0005", "--unit-version", "2.11"} << 38400
        << "0031" << true << "0031" << QString();
}

void TstLinkCheckE2e::unitIsFoundAndShown() {
    QFETCH(QStringList, simOptions);
    QFETCH(int, uploadBaud);
    QFETCH(QString, typedAddress);
    QFETCH(bool, search);
    QFETCH(QString, unitAddress);
    QFETCH(QString, rateCommand);

    E2eBench bench(simOptions);
    QVERIFY2(bench.Start(), qPrintable(bench.Error));
    const QString version = bench.Sim.State().value("version").toString();
    WindowDriver& w = *bench.Window;

    E2E_STEP(bench, w.StartToAddressPanel(1, uploadBaud));
    QCOMPARE(w.Text("Label12"), QString("Port is open on com1, at %1 baud").arg(uploadBaud));
    if (!typedAddress.isEmpty())
        E2E_STEP(bench, w.EnterAddress(typedAddress));
    E2E_STEP(bench, search ? w.Search() : w.UseAddressAbove());

    QCOMPARE(w.Text("Label8"),
             QString("KOVI/MERO on address: %1, software version %2").arg(unitAddress, version));
    QCOMPARE(w.Text("Label12"), QString("Port is open on com1, at %1 baud").arg(uploadBaud));
    QVERIFY(w.Main("BtnChooseFN")->isVisible());
    QCOMPARE(w.P.Form1.HelpContextNo, int16_t(5));
    QVERIFY2(w.Boxes.isEmpty(), qPrintable(w.Boxes.join(" | ")));

    const QJsonObject state = bench.Sim.State();
    QCOMPARE(state.value("baud").toInt(), uploadBaud);
    QCOMPARE(state.value("addresses").toArray(), QJsonArray{unitAddress});
    bool moved = false;
    for (const QJsonValue command : state.value("commands").toArray())
        moved = moved || command.toString().contains("/SBR=");
    QCOMPARE(moved, !rateCommand.isEmpty());
    if (!rateCommand.isEmpty())
        QVERIFY(state.value("commands").toArray().contains(rateCommand));
}

QTEST_MAIN(TstLinkCheckE2e)
#include "tst_link_check_e2e.moc"
