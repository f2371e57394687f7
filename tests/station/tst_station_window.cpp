// The station window on its real widgets against four simulated units, each on a port of its
// own: the tiles fill as their terminal front ends report, each unit's result and the station's
// counters come out right, and a front end killed in its unit's blocks leaves the others to
// complete while its tile says so and can be started again.
#include "e2e/cli_run.h"
#include "station/station_window.h"
#include "station/unit_tile.h"
#include "support/hex_image.h"
#include "support/sim_process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <array>
#include <csignal>
#include <memory>

namespace {

constexpr int Units = 4;
constexpr int LongWaitMs = 240000;

QString Text(QWidget* parent, const char* name) {
    return parent->findChild<QLabel*>(QLatin1String(name))->text();
}

} // namespace

class TstStationWindow : public QObject {
    Q_OBJECT

private slots:
    void fourUnitsOneKilled();
};

void TstStationWindow::fourUnitsOneKilled() {
    CliRun folder; // the terminal front end's own copy, so that its backups land here
    QVERIFY2(folder.Install(), qPrintable(folder.Error));
    const QString image = folder.Path(QStringLiteral("UNIT.H86"));
    QVERIFY(HexImage::WriteFile(image, HexImage::SeededLayout({40}, 9)));

    // The fourth unit of this make leaves a query unanswered: complete, but not restored.
    std::array<std::unique_ptr<SimProcess>, Units> units;
    for (int i = 0; i < Units; ++i) {
        const QString line = folder.Path(QStringLiteral("unit-%1").arg(i + 1));
        QStringList options{"--link", line, "--baud", "57600", "--reset-seconds", "0.5"};
        if (i == 3)
            options << "--ignore"
                    << "UFQ";
        units[i] = std::make_unique<SimProcess>(options);
        QVERIFY2(units[i]->Start(), qPrintable(units[i]->Error()));
        qputenv(QStringLiteral("UPLOAD_COM%1").arg(i + 1).toLatin1(), line.toLocal8Bit());
    }
    for (int i = Units; i < 8; ++i)
        qunsetenv(QStringLiteral("UPLOAD_COM%1").arg(i + 1).toLatin1().constData());

    StationWindow window(folder.Program);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* ports = window.findChild<QListWidget*>("PortList");
    window.findChild<QLineEdit*>("ImageEdit")->setText(image);
    window.findChild<QComboBox*>("RateBox")->setCurrentText("57600");
    int ticked = 0;
    for (int i = 0; i < ports->count(); ++i) {
        if (ports->item(i)->text().startsWith("COM") &&
            ports->item(i)->data(Qt::UserRole).toString().startsWith(folder.Folder)) {
            ports->item(i)->setCheckState(Qt::Checked);
            ++ticked;
        }
    }
    QCOMPARE(ticked, Units);
    QTest::mouseClick(window.findChild<QPushButton*>("BtnStartAll"), Qt::LeftButton);
    const std::vector<UnitTile*> tiles = window.Tiles();
    QCOMPARE(int(tiles.size()), Units);

    // The third unit's front end is killed once its blocks are going.
    UnitTile* killed = tiles[2];
    QTRY_VERIFY_WITH_TIMEOUT(killed->findChild<QProgressBar*>("Progress")->value() >= 2,
                             LongWaitMs);
    QCOMPARE(::kill(pid_t(killed->Run().ProcessId()), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(killed->Run().RunState() == UnitRun::State::EndedUnexpectedly,
                             LongWaitMs);
    QVERIFY2(Text(killed, "Ending").contains("ended unexpectedly"),
             qPrintable(Text(killed, "Ending")));
    QVERIFY(killed->findChild<QPushButton*>("BtnStartAgain")->isVisible());

    // The others complete, each with its own result.
    QTRY_COMPARE_WITH_TIMEOUT(Text(&window, "UnitCount"), QString("3"), LongWaitMs);
    QCOMPARE(Text(&window, "PassedCount"), QString("2"));
    QCOMPARE(Text(&window, "NotRestoredCount"), QString("1"));
    QCOMPARE(Text(&window, "FailedCount"), QString("0"));
    for (int i : {0, 1}) {
        QCOMPARE(Text(tiles[i], "Result"), QString("Complete"));
        QVERIFY2(Text(tiles[i], "Identity").startsWith("SN123457"),
                 qPrintable(Text(tiles[i], "Identity")));
    }
    QCOMPARE(Text(tiles[3], "Result"), QString("Complete, but not restored: UFQ"));
    for (int i : {0, 1, 3}) {
        QCOMPARE(tiles[i]->Run().RunState(), UnitRun::State::Running);
        QVERIFY(!tiles[i]->findChild<QPushButton*>("BtnStartAgain")->isVisible());
    }
    QCOMPARE(Text(killed, "Result"), QString());

    // A click shows the tile's log.
    QTest::mouseClick(tiles[0], Qt::LeftButton);
    QVERIFY(tiles[0]->LogWindow() && tiles[0]->LogWindow()->isVisible());

    // Started again, the killed tile runs; Stop all ends every front end in turn.
    QTest::mouseClick(killed->findChild<QPushButton*>("BtnStartAgain"), Qt::LeftButton);
    QCOMPARE(killed->Run().RunState(), UnitRun::State::Running);
    QVERIFY(!killed->findChild<QPushButton*>("BtnStartAgain")->isVisible());
    // Not closed while front ends run: each would be ended in its unit's upload.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(Text(&window, "StationProblem").startsWith("Stop all first"));
    QTest::mouseClick(window.findChild<QPushButton*>("BtnStopAll"), Qt::LeftButton);
    for (UnitTile* tile : tiles)
        QTRY_COMPARE_WITH_TIMEOUT(tile->Run().RunState(), UnitRun::State::Stopped, LongWaitMs);
    QVERIFY(window.close());
    for (int i = 0; i < Units; ++i)
        QVERIFY2(units[i]->Stop(), qPrintable(units[i]->Diagnostics()));
    QCOMPARE(units[0]->State().value("version").toString(), QString("2.07"));
    QCOMPARE(units[3]->State().value("factory_mode").toBool(), false);
}

QTEST_MAIN(TstStationWindow)
#include "tst_station_window.moc"
