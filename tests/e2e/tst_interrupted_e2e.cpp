// An upload cut off by a signal at each stretch, then the same command again: the terminal front
// end and transceiver-sim as processes. The cut-off run says what it leaves and ends with its own
// status; the next one ends with the unit holding its own settings and the image in its flash,
// whatever the first left it in (factory mode, a boot loader in its download, the new firmware's
// defaults after the reset).
#include "app/unfinished_run.h"
#include "e2e/cli_run.h"
#include "support/hex_image.h"
#include "support/sim_process.h"

#include <QtTest>
#include <signal.h>

namespace {
constexpr int Complete = 0;
constexpr int Interrupted = 10;

const QString ImageName = QStringLiteral("UNIT.H86");
// Twenty blocks, so that a signal finds the download still running.
const HexImage::Layout Image = HexImage::SeededLayout({160}, 7);

QString LineStarting(const QStringList& lines, const QString& start) {
    for (const QString& line : lines)
        if (line.startsWith(start))
            return line;
    return {};
}
} // namespace

class TstInterruptedE2e : public QObject {
    Q_OBJECT

private slots:
    void sameCommandFinishes_data();
    void sameCommandFinishes();
    void restoreAfterTheReset();
};

void TstInterruptedE2e::sameCommandFinishes_data() {
    QTest::addColumn<QString>("shownBefore"); // the signal goes once the run has shown this
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("unitState"); // how the report begins to say what the unit is
    QTest::addColumn<bool>("backupSaved");

    QTest::newRow("backup: the configuration")
        << "Reading configuration..." << SIGTERM << "found as it was" << false;
    // "FAC=D " goes before the exit: the unit is left as it was found.
    QTest::newRow("backup: the factory parameters, Ctrl-C")
        << "Reading factory settings..." << SIGINT << "found as it was: factory mode left again"
        << false;
    QTest::newRow("blocks") << "Sending block 4 of 20..." << SIGTERM
                            << "in its flash download at block " << true;
    QTest::newRow("reset") << "Resetting controller..." << SIGTERM << "after its reset" << true;
    QTest::newRow("restore") << "Restoring factory parameters..." << SIGINT << "after its reset"
                             << true;
}

void TstInterruptedE2e::sameCommandFinishes() {
    QFETCH(QString, shownBefore);
    QFETCH(int, signal);
    QFETCH(QString, unitState);
    QFETCH(bool, backupSaved);

    // A unit whose flash takes its time over each block, as a slow one does.
    SimProcess sim({"--baud", "57600", "--reset-seconds", "1", "--block-write-ms", "60"});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    const QJsonObject before = sim.State();
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), Image));
    const QStringList arguments{"--port", "1", "--baud", "57600", ImageName};
    const QProcessEnvironment environment = Environment(sim.SlavePath());

    cli.Start(arguments, environment);
    QVERIFY2(cli.WaitForOutput(shownBefore), qPrintable(cli.Transcript()));
    QVERIFY(::kill(pid_t(cli.ProcessId()), signal) == 0);
    QVERIFY2(cli.Finish(), qPrintable(cli.Error));
    QVERIFY2(cli.Status == Interrupted, qPrintable(cli.Transcript()));
    const QString name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    QVERIFY2(!LineStarting(cli.Out, "Interrupted by " + name + " while ").isEmpty(),
             qPrintable(cli.Transcript()));
    const QString state = LineStarting(cli.Out, "The unit: ");
    QVERIFY2(state.startsWith("The unit: " + unitState), qPrintable(cli.Transcript()));
    const QString saved = LineStarting(cli.Out, "Its settings are saved in ");
    QCOMPARE(!saved.isEmpty(), backupSaved);
    if (backupSaved) {
        // The backup named is there and holds the unit's own settings.
        const QString path = saved.mid(QString("Its settings are saved in ").size()).chopped(1);
        QFile backup(path);
        QVERIFY2(backup.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray text = backup.readAll();
        const QJsonObject config = before.value("config").toObject();
        QVERIFY2(text.contains("UFQ=" + config.value("UFQ").toString().toLatin1()),
                 text.constData());
    } else {
        QVERIFY2(cli.Out.contains("None of its settings has been changed."),
                 qPrintable(cli.Transcript()));
    }
    const QString next = "transceiver-upload-cli --port 1 --baud 57600 " + ImageName;
    QVERIFY2(LineStarting(cli.Out, "Next: ").endsWith(": " + next), qPrintable(cli.Transcript()));

    QVERIFY2(cli.Run(arguments, environment), qPrintable(cli.Error));
    QVERIFY2(cli.Status == Complete, qPrintable(cli.Transcript()));
    // The retry named the earlier run's backup before it began, when there was one.
    QCOMPARE(!LineStarting(cli.Out, "An earlier run at address 0001 on ").isEmpty(), backupSaved);
    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    const QJsonObject after = sim.State();
    QCOMPARE(ValuesText(after, "config"), ValuesText(before, "config"));
    QCOMPARE(ValuesText(after, "factory"), ValuesText(before, "factory"));
    QVERIFY2(sim.Flash() == HexImage::Flash(Image), "the unit's flash is not the image");
    QCOMPARE(after.value("factory_mode").toBool(), false);
    QCOMPARE(after.value("baud").toInt(), 57600);
    // Nothing is left on record for the next run.
    QVERIFY(!UnfinishedRuns(cli.Folder + '/').Find(sim.SlavePath(), "0001"));
}

// Cut off after the reset, then the backup it named put back with --restore: the restore names
// the earlier run first, finds the unit at the new firmware's rate, and the record is done with.
void TstInterruptedE2e::restoreAfterTheReset() {
    SimProcess sim({"--baud", "57600", "--reset-seconds", "1"});
    QVERIFY2(sim.Start(), qPrintable(sim.Error()));
    const QJsonObject before = sim.State();
    CliRun cli;
    QVERIFY2(cli.Install(), qPrintable(cli.Error));
    QVERIFY(HexImage::WriteFile(cli.Path(ImageName), HexImage::SeededLayout({16}, 3)));
    const QProcessEnvironment environment = Environment(sim.SlavePath());
    cli.Start({"--port", "1", "--baud", "57600", ImageName}, environment);
    QVERIFY2(cli.WaitForOutput("Resetting controller..."), qPrintable(cli.Transcript()));
    QVERIFY(::kill(pid_t(cli.ProcessId()), SIGTERM) == 0);
    QVERIFY2(cli.Finish(), qPrintable(cli.Error));
    QVERIFY2(cli.Status == Interrupted, qPrintable(cli.Transcript()));
    const QString saved = LineStarting(cli.Out, "Its settings are saved in ");
    const QString backup = saved.mid(QString("Its settings are saved in ").size()).chopped(1);
    QVERIFY2(QFile::exists(backup), qPrintable(cli.Transcript()));
    QVERIFY(UnfinishedRuns(cli.Folder + '/').Find(sim.SlavePath(), "0001"));

    QVERIFY2(cli.Run({"--port", "1", "--baud", "57600", "--restore", backup}, environment),
             qPrintable(cli.Error));
    QVERIFY2(cli.Status == Complete, qPrintable(cli.Transcript()));
    const QString earlier = LineStarting(cli.Out, "An earlier run at address 0001 on ");
    QVERIFY2(earlier.endsWith("Its backup is " + backup), qPrintable(cli.Transcript()));
    QVERIFY2(earlier.contains("after its reset"), qPrintable(earlier));
    QVERIFY(!UnfinishedRuns(cli.Folder + '/').Find(sim.SlavePath(), "0001"));
    QVERIFY2(sim.Stop(), qPrintable(sim.Diagnostics()));
    const QJsonObject after = sim.State();
    QCOMPARE(ValuesText(after, "config"), ValuesText(before, "config"));
    QCOMPARE(ValuesText(after, "factory"), ValuesText(before, "factory"));
    QCOMPARE(after.value("factory_mode").toBool(), false);
}

QTEST_GUILESS_MAIN(TstInterruptedE2e)
#include "tst_interrupted_e2e.moc"
