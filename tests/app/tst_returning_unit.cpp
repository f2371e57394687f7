// A line that comes back before the unit's reset: the unit at the other end is asked who it is
// (its CID and factory serial, as the backup read them) before anything of the upload goes to
// it. Another unit, or a boot loader where the unit should run its firmware, gets nothing more,
// and the wait goes on and says who answered.
#include "link/line_watch.h"
#include "link/scomm2.h"
#include "support/engine_fixture.h"
#include "support/hex_image.h"
#include "ui_form1.h"

#include <QtTest>

namespace {
const QByteArray OwnCid = "KOVI LINK NORTH RIDGE 07";
const QByteArray OwnSerial = "SN123457";
const QByteArray BlankCid = "CID NOT SET             ";

// A unit on the test's side of the line, at 9600 and address 0001: every query is answered
// with a value of its own, "FAC=E " and the download's start as a unit does; in its boot loader
// it takes every command for a block cut short. Mute: it answers nothing.
struct AnsweringUnit {
    QByteArray Cid = OwnCid;
    QByteArray Serial = OwnSerial;
    bool BootLoader = false;
    bool Mute = false;

    QByteArray operator()(const EngineFixture::Sent& sent) const {
        QByteArray answer;
        for (const QByteArray& command : sent.Bytes.split('\r')) {
            if (Mute || !command.startsWith("<0001/"))
                continue;
            const QByteArray body = command.mid(6);
            if (BootLoader)
                answer += body.startsWith("CCC=") ? "SEND BLOCK\r\n" : "RESEND\r\n";
            else if (body == "RET?")
                answer += ">0001/RET=MERO-KOVI CTRL  2.05\r\n";
            else if (body == "CID?")
                answer += ">0001/CID=" + Cid + "\r\n";
            else if (body == "EID?S")
                answer += ">0001/EID=" + Serial + "\r\n";
            else if (body.startsWith("EID?"))
                answer += ">0001/EID=" + body.mid(4) + "100\r\n";
            else if (body.startsWith("FAC="))
                answer += ">0001/" + body + "\r\n";
            else if (body.startsWith("CCC="))
                answer += "SEND BLOCK\r\n";
            else if (body.endsWith('?'))
                answer += ">0001/" + body.left(3) + "=17\r\n";
        }
        return answer;
    }
};

// What a label says, whole: a text cut to fit has it in its tooltip.
QString Whole(QLabel* label) {
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
}

// The question of `command` among what the program sent, as it goes on the line.
QByteArray Asked(const QByteArray& command) {
    return "<0001/" + command + "\r";
}
// The unit `own` on its adapter, a small image chosen, and START UPLOAD clicked.
bool StartUpload(EngineFixture& f, AnsweringUnit& own) {
    if (!f.StartWithScriptOnAdapter())
        return false;
    f.Responder = std::ref(own);
    const QString image = f.Dir() + "/small.h86";
    if (!HexImage::WriteFile(image, HexImage::SeededLayout({12})) || !f.ReadyForUpload(image))
        return false;
    f.Form1().BtnStartRunClick();
    return true;
}
} // namespace

class TstReturningUnit : public QObject {
    Q_OBJECT
private slots:
    void onlyTheSameUnitIsTaken_data();
    void onlyTheSameUnitIsTaken();
    void ownUnitTakenOnceTheOtherHasGone();
};

void TstReturningUnit::onlyTheSameUnitIsTaken_data() {
    QTest::addColumn<int>("lossAtStep");   // the loss follows the send of this step
    QTest::addColumn<int>("factoryIndex"); // ... with this factory entry (48) just read
    QTest::addColumn<QByteArray>("cid");   // what answers after the return
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<bool>("bootLoader");
    QTest::addColumn<bool>("mute");
    QTest::addColumn<QByteArray>("questions"); // what the program asks before it decides
    QTest::addColumn<QString>("refused");      // the wait's words, empty when taken

    const QByteArray both = Asked("CID?") + Asked("EID?S");
    // The device's name stays %1, for the test to fill in.
    const auto other = [](const char* found) {
        return QStringLiteral("A different unit answers at %1 (") + found +
               QStringLiteral("): waiting for unit CID KOVI LINK NORTH RIDGE 07, serial "
                              "SN123457...");
    };
    QTest::newRow("the same unit, in factory mode")
        << 48 << 2 << OwnCid << OwnSerial << false << false << both << QString();
    QTest::newRow("another CID") << 48 << 2 << QByteArray("KOVI LINK SOUTH RIDGE 11") << OwnSerial
                                 << false << false << both
                                 << other("CID KOVI LINK SOUTH RIDGE 11, serial SN123457");
    QTest::newRow("another serial, the same CID")
        << 48 << 2 << OwnCid << QByteArray("SN100002") << false << false << both
        << other("CID KOVI LINK NORTH RIDGE 07, serial SN100002");
    // This unit's identity does not go blank before its reset: a blank unit is another one.
    QTest::newRow("a blank unit") << 48 << 2 << BlankCid << QByteArray("SN000000") << false << false
                                  << both << other("CID (not set), serial (not set)");
    QTest::newRow("a boot loader where the unit runs its firmware")
        << 48 << 2 << OwnCid << OwnSerial << true << false << Asked("CID?")
        << QStringLiteral("A unit in its flash download answers at %1: waiting for unit CID KOVI "
                          "LINK NORTH RIDGE 07, serial SN123457...");
    // Unanswered questions cannot tell it apart: the upload goes on as after any return, and
    // its own waits judge what answers.
    QTest::newRow("no answer to the questions")
        << 48 << 2 << OwnCid << OwnSerial << false << true
        << Asked("CID?") + Asked("CID?") + Asked("CID?") + Asked("EID?S") + Asked("EID?S") +
               Asked("EID?S")
        << QString();
    // Before the factory read only the CID is known.
    QTest::newRow("in the configuration read, another CID")
        << 101 << 0 << QByteArray("KOVI LINK SOUTH RIDGE 11") << QByteArray("SN100002") << false
        << false << Asked("CID?")
        << QStringLiteral("A different unit answers at %1 (CID KOVI LINK SOUTH RIDGE 11): "
                          "waiting for unit CID KOVI LINK NORTH RIDGE 07...");
    // "CCC=" went before the loss: the unit may be in its download, where a boot loader answers.
    QTest::newRow("after CCC=, the unit's boot loader")
        << 62 << 0 << OwnCid << OwnSerial << true << false << Asked("CID?") << QString();
    QTest::newRow("after CCC=, another unit's firmware")
        << 62 << 0 << QByteArray("KOVI LINK SOUTH RIDGE 11") << QByteArray("SN100002") << false
        << false << both << other("CID KOVI LINK SOUTH RIDGE 11, serial SN100002");
}

void TstReturningUnit::onlyTheSameUnitIsTaken() {
    QFETCH(int, lossAtStep);
    QFETCH(int, factoryIndex);
    QFETCH(QByteArray, cid);
    QFETCH(QByteArray, serial);
    QFETCH(bool, bootLoader);
    QFETCH(bool, mute);
    QFETCH(QByteArray, questions);
    QFETCH(QString, refused);

    EngineFixture f;
    AnsweringUnit own;
    QVERIFY2(StartUpload(f, own), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    // The configuration read takes the CID as its 16th entry of the built-in list.
    QVERIFY(f.TickUntil(
        [&] {
            return engine.StepNo == lossAtStep && (lossAtStep != 101 || engine.ConfigIndex == 16) &&
                   (lossAtStep != 48 || engine.FactoryIndex == factoryIndex);
        },
        2000));
    // The next command goes, and the line goes before its answer.
    f.TakeSent();
    own.Mute = true;
    f.Tick();
    const QByteArray interrupted = f.TakeSent();
    QVERIFY(!interrupted.isEmpty());
    f.PullAdapter();
    f.Tick();
    QVERIFY(engine.HeldForLostLine());
    const int16_t held = engine.StepNo;

    AnsweringUnit back{cid, serial, bootLoader, mute};
    f.Responder = std::ref(back);
    QVERIFY(f.PlugAdapterBack());
    // Asked, decided; with no answers three tries of each question at 38 ticks.
    f.Ticks(LineWatch::RetryTicks + 7 * 38);
    const QByteArray sent = f.TakeSent();
    QVERIFY2(sent.startsWith(questions), sent.constData());
    if (refused.isEmpty()) {
        QVERIFY(!engine.HeldForLostLine() || engine.StepNo != held);
        // Then the interrupted command again, and the upload goes on.
        QVERIFY2(sent.mid(questions.size()).startsWith(interrupted), sent.constData());
        return;
    }
    // Nothing after the questions, however long it waits, and the wait says why.
    QCOMPARE(sent, questions);
    f.Ticks(3 * LineWatch::RetryTicks);
    QCOMPARE(f.TakeSent(), QByteArray());
    QVERIFY(engine.HeldForLostLine());
    QCOMPARE(engine.StepNo, held);
    QCOMPARE(Whole(f.Ui().Label2), QString("The line to the unit is lost (the device is gone). ") +
                                       refused.arg(f.AdapterPath()));
}

// The technician puts the unit's own line back in place of the other: taken, and the upload
// goes on with the command the loss interrupted.
void TstReturningUnit::ownUnitTakenOnceTheOtherHasGone() {
    EngineFixture f;
    AnsweringUnit own;
    QVERIFY2(StartUpload(f, own), qPrintable(f.Problem));
    StepEngine& engine = f.Engine();
    QVERIFY(f.TickUntil([&] { return engine.StepNo == 48 && engine.FactoryIndex == 2; }, 2000));
    f.TakeSent();
    own.Mute = true;
    f.Tick();
    QCOMPARE(f.TakeSent(), Asked("EID?T"));
    f.PullAdapter();
    f.Tick();

    AnsweringUnit other{"KOVI LINK SOUTH RIDGE 11", "SN100002"};
    f.Responder = std::ref(other);
    QVERIFY(f.PlugAdapterBack());
    QVERIFY(f.TickUntil([&] { return Whole(f.Ui().Label2).contains("A different unit"); },
                        LineWatch::RetryTicks + 10));
    f.TakeSent();

    f.PullAdapter();
    own.Mute = false;
    f.Responder = std::ref(own);
    QVERIFY(f.PlugAdapterBack());
    QVERIFY(f.TickUntil([&] { return !engine.HeldForLostLine(); }, 2 * LineWatch::RetryTicks + 10));
    QVERIFY(f.TickUntilStep(62, 200));
    const QByteArray sent = f.TakeSent();
    QVERIFY2(sent.startsWith(Asked("CID?") + Asked("EID?S") + Asked("EID?T")), sent.constData());
    QCOMPARE(engine.ReadIdentity.Serial, OwnSerial);
    QCOMPARE(f.Text("Label2"), QString("Reading factory settings..."));
}

QTEST_MAIN(TstReturningUnit)
#include "tst_returning_unit.moc"
