// Several units at once, as a production line flashes them: terminal uploads side by side from
// one program folder, one unit and one device each, and a second program that names a device
// already in use. transceiver-upload-cli and transceiver-sim run as processes.
#include "e2e/cli_run.h"
#include "e2e/upload_run.h"
#include "support/hex_image.h"
#include "support/sim_process.h"

#include <QDir>
#include <QJsonArray>
#include <QtTest>
#include <array>
#include <memory>

namespace {

constexpr int Complete = 0;
constexpr int LinkCheckFailed = 3;
using UploadRun::CaptureLines; // also for any CR LF text file
using UploadRun::ImageName;
const QString Completed = QStringLiteral("Program complete, click on <Close> button");
const QStringList QuickUnit{"--baud", "57600", "--reset-seconds", "1"};

QProcessEnvironment Environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("UPLOAD_COM1"));
    return environment;
}

// The lines a backup of the unit in `state` holds, in order of their text: its set commands,
// factory parameters between "FAC=E " and "FAC=D ".
QStringList BackupLines(const QJsonObject& state) {
    QStringList lines{"FAC=E ", "FAC=D "};
    const QJsonObject config = state.value("config").toObject();
    for (auto value = config.begin(); value != config.end(); ++value)
        lines << value.key() + "=" + value.value().toString();
    const QJsonObject factory = state.value("factory").toObject();
    for (auto value = factory.begin(); value != factory.end(); ++value)
        lines << value.key().left(3) + "=" + value.key().mid(3) + value.value().toString();
    lines.sort();
    return lines;
}

QString CallSign(int unit) {
    return QStringLiteral("KOVI LINK BENCH STAND %1").arg(unit, 2, 10, QChar('0'));
}

} // namespace

class TstSideBySideE2e : public QObject {
    Q_OBJECT

private slots:
    void fourUploadsFromOneFolder();
    void oneDeviceOneProgram();
};

// Four units, all at the factory address 0001, each with values of its own, flashed at once by
// four runs of one copy of the program: the backups share a name up to the second, and each
// must still be kept; each run's capture log is its own.
void TstSideBySideE2e::fourUploadsFromOneFolder() {
    constexpr int Units = 4;
    CliRun folder;
    QVERIFY2(folder.Install(), qPrintable(folder.Error));
    const HexImage::Layout image = HexImage::SeededLayout({48}, 5);
    QVERIFY(HexImage::WriteFile(folder.Path(ImageName), image));

    std::array<std::unique_ptr<SimProcess>, Units> units;
    std::array<QJsonObject, Units> before;
    for (int i = 0; i < Units; ++i) {
        units[i] = std::make_unique<SimProcess>(
            QuickUnit + QStringList{"--config", QString("UFQ=45%1.1250").arg(i + 1), "--config",
                                    "CID=" + CallSign(i + 1), "--factory",
                                    QString("EIDS=SN10000%1").arg(i + 1)});
        QVERIFY2(units[i]->Start(), qPrintable(units[i]->Error()));
        before[i] = units[i]->State();
    }

    std::array<CliRun, Units> runs;
    for (int i = 0; i < Units; ++i) {
        runs[i].Share(folder);
        runs[i].Start({"--device", units[i]->SlavePath(), "--baud", "57600", "--capture-file",
                       QString("unit-%1.txt").arg(i + 1), ImageName},
                      Environment());
    }
    for (int i = 0; i < Units; ++i) {
        QVERIFY2(runs[i].Finish(), qPrintable(runs[i].Error));
        QVERIFY2(runs[i].Status == Complete, qPrintable(runs[i].Transcript()));
        QCOMPARE(runs[i].Out.last(), Completed);
    }
    for (int i = 0; i < Units; ++i) {
        QVERIFY2(units[i]->Stop(), qPrintable(units[i]->Diagnostics()));
        QVERIFY2(units[i]->Flash() == HexImage::Flash(image), "a unit's flash is not the image");
        QCOMPARE(ValuesText(units[i]->State(), "config"), ValuesText(before[i], "config"));
        QCOMPARE(ValuesText(units[i]->State(), "factory"), ValuesText(before[i], "factory"));
    }

    // Four backups, each whole and holding one unit's values.
    const QStringList backups =
        QDir(folder.Folder).entryList({"Backup-0001-*.txt"}, QDir::Files, QDir::Name);
    QVERIFY2(backups.size() == Units, qPrintable(backups.join(' ')));
    QList<QStringList> kept;
    for (const QString& name : backups) {
        QStringList lines = CaptureLines(folder.Path(name));
        lines.sort();
        kept << lines;
    }
    for (int i = 0; i < Units; ++i)
        QVERIFY2(kept.count(BackupLines(before[i])) == 1,
                 qPrintable(QString("unit %1's backup is not kept once").arg(i + 1)));

    // A capture log each: its own start, entries of its own unit only, the download among them.
    for (int i = 0; i < Units; ++i) {
        const QStringList lines = CaptureLines(folder.Path(QString("unit-%1.txt").arg(i + 1)));
        QVERIFY2(!lines.isEmpty(), "a capture log is missing");
        QCOMPARE(lines.first(), QString("[start]"));
        QCOMPARE(lines.count("[start]"), 1);
        // A time of day, then a tag or a factory mode line.
        static const QRegularExpression entry(
            "^\\d{1,2}\\D\\d{2}\\D\\d{2}[^[]*(\\[[a-z#]+\\]| Factory mode )");
        for (const QString& line : lines.mid(1))
            QVERIFY2(entry.match(line).hasMatch(), qPrintable(line));
        for (int other = 0; other < Units; ++other) {
            const QString reply = "[in]>0001/CID=" + CallSign(other + 1);
            QCOMPARE(!lines.filter(reply).isEmpty(), other == i);
        }
        QVERIFY(!lines.filter("[ot]<0001/CCC=ENTER FLASH DOWNLOAD PROCEDURE").isEmpty());
    }
    QVERIFY(!QFile::exists(folder.Path("Capture.txt")));
    QCOMPARE(CaptureLines(folder.Path("comms.txt")), QStringList{"1,57600"});
}

// The unit's device by two names, as root: the program that comes second is refused with the
// reason, and the one that holds the device goes on undisturbed to its report.
void TstSideBySideE2e::oneDeviceOneProgram() {
    QTemporaryDir links;
    const QString link = links.filePath("ttyBENCH");
    SimProcess unit(QuickUnit + QStringList{"--link", link});
    QVERIFY2(unit.Start(), qPrintable(unit.Error()));
    CliRun folder;
    QVERIFY2(folder.Install(), qPrintable(folder.Error));
    const HexImage::Layout image = HexImage::SeededLayout({300}, 7);
    QVERIFY(HexImage::WriteFile(folder.Path(ImageName), image));

    CliRun first;
    first.Share(folder);
    first.Start({"--device", unit.SlavePath(), "--baud", "57600", ImageName}, Environment());
    QTRY_VERIFY_WITH_TIMEOUT(!unit.State().value("commands").toArray().isEmpty(), 60000);

    CliRun second;
    second.Share(folder);
    QVERIFY2(second.Run({"--device", link, "--baud", "57600", ImageName}, Environment()),
             qPrintable(second.Error));
    QVERIFY2(second.Status == LinkCheckFailed, qPrintable(second.Transcript()));
    QVERIFY2(second.Out.size() >= 2, qPrintable(second.Transcript()));
    QCOMPARE(second.Out.at(second.Out.size() - 2), QString("Port failed to open. Select again."));
    QVERIFY2(second.Out.last().contains(link) &&
                 second.Out.last().contains("is in use by another program"),
             qPrintable(second.Out.last()));

    QVERIFY2(first.Finish(), qPrintable(first.Error));
    QVERIFY2(first.Status == Complete, qPrintable(first.Transcript()));
    QCOMPARE(first.Out.last(), Completed);
    QVERIFY2(unit.Stop(), qPrintable(unit.Diagnostics()));
    QVERIFY2(unit.Flash() == HexImage::Flash(image), "the unit's flash is not the image");
    QCOMPARE(unit.State().value("version").toString(), QString("2.07"));
}

QTEST_GUILESS_MAIN(TstSideBySideE2e)
#include "tst_side_by_side_e2e.moc"
