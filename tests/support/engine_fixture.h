#pragma once
// A fresh program with its port open on a pseudo-terminal, for step engine tests that run
// without real time. The test calls the tick handler through Tick(); after each tick the fixture
// lets the event loop deliver what the other end answered, so that the next tick finds it. The
// other end is the simulated unit served in-process, or a unit scripted by the test.
//
//     EngineFixture f;
//     QVERIFY2(f.StartWithUnit(EngineFixture::FastUnit(), 3), qPrintable(f.Problem));
//     QVERIFY(f.UseAddressAbove());
//     QCOMPARE(f.Text("Label8"), "KOVI/MERO on address: 0001, software version 2.05");
//
// Form1's own timer is never left running: every tick is the test's.
#include "app/program.h"
#include "sim/pseudo_terminal.h"
#include "sim/unit_options.h"
#include "sim/unit_server.h"
#include "support/pty_pair.h"

#include <QByteArray>
#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>

class EngineFixture {
public:
    // One tick: the step it ran, the port's rate once it had run, and how many commands the
    // program had sent before it (a wait's ticks all follow the same send).
    struct TickRecord {
        int16_t Step;
        int Rate;
        int CommandsBefore;
    };
    // What the program put on the line in one tick (scripted unit only), with the step that
    // sent it and the rate the line was set to.
    struct Sent {
        int Tick;
        int16_t Step;
        int Rate;
        QByteArray Bytes;
    };

    // Builds the program, shows the main window offscreen (its activation runs), collects the
    // error reports and boxes, and gives it a program directory and a current directory of its
    // own (temporary).
    EngineFixture();
    ~EngineFixture();
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    // A unit for fast tests: no silence after its reset and no long wait for a stalled frame.
    static sim::UnitOptions FastUnit();

    // Maps port 1 to a new line, opens it at `baudIndex` (0..6, 1200..57600) through the comms
    // dialog's own handlers, confirms with OK and runs step 10, so that the address panel is
    // shown and the engine idle. The configuration list is the built-in one, unless the test
    // wrote "MEROCONF.TXT" into Dir() first: then the Start button's handler loads it. False,
    // with the reason in Problem, when a stage failed.
    bool StartWithUnit(const sim::UnitOptions& unit, int baudIndex = 3);
    // When set before StartWithUnit, the simulated unit writes its traffic log there.
    QString UnitLogPath;
    bool StartWithScript(int baudIndex = 3);
    // The scripted unit behind a name of its own (as a USB adapter's device), which the test
    // can pull and plug back: the line then goes away and comes back on a new pseudo-terminal
    // under the same name.
    bool StartWithScriptOnAdapter(int baudIndex = 3);
    void PullAdapter();
    bool PlugAdapterBack();
    QString AdapterPath() const { return FWorkDir.filePath(QStringLiteral("usb-adapter")); }
    QString Problem;

    Program& P() { return *FProgram; }
    TForm1& Form1() { return FProgram->Form1; }
    StepEngine& Engine() { return FProgram->Form1.Engine; }
    TSerialComms& Comms() { return FProgram->SerialComms; }
    Ui::TForm1& Ui() { return *FProgram->Form1.ui; }

    // Ticks. Tick() runs Form1's tick handler once, then lets the line settle: the program's
    // output is written, and when it sent something to the simulated unit the answer is awaited
    // briefly; then the event loop runs until the line has been quiet for QuietMs.
    void Tick();
    void Ticks(int count);
    // Ticks until `done` holds (checked before every tick), at most maxTicks; true when it held.
    bool TickUntil(const std::function<bool()>& done, int maxTicks);
    bool TickUntilStep(int16_t step, int maxTicks);
    bool TickUntilIdle(int maxTicks); // StepNo 0
    int TickCount() const { return FHistory.size(); }
    const QList<TickRecord>& History() const { return FHistory; }
    int TicksIn(int16_t step) const;
    // The steps run, in order, each run of ticks in one step folded into one entry.
    QList<int16_t> StepPath() const;
    void ClearHistory();
    int PatienceMs = 40; // longest wait for an answer from the simulated unit
    int QuietMs = 2;

    // The simulated unit.
    sim::UnitSnapshot Unit() const;
    QList<QByteArray> UnitCommands() const; // as the unit received them, CR left off

    // The scripted unit. Responder, when set, is called with each tick's output and what it
    // returns is sent back before the next tick.
    PtyPair& Pty() { return *FScript; }
    std::function<QByteArray(const Sent&)> Responder;
    // Sends bytes from the unit's side and waits until they have reached the reply buffer.
    void UnitSends(const QByteArray& bytes);
    // Sends bytes from the unit's side and returns once they are in the reply buffer, without
    // letting the event loop run on.
    void UnitSendsOnly(const QByteArray& bytes);
    // Lets the event loop run without a tick until the program has put `count` bytes on the
    // line or `limitMs` have passed, and returns what came (not kept in Wire()).
    QByteArray SentWithoutTick(int count, int limitMs = 2000);
    const QList<Sent>& Wire() const { return FWire; }
    QByteArray TakeSent(); // what the program sent since the last call

    // The wizard, as a technician drives it (the handlers of the buttons).
    void EnterAddress(const QString& text); // edit the address box, then Enter Address
    bool UseAddressAbove(int maxTicks = 300);
    bool Search(int maxTicks = 3000);
    // Chooses an image in the file chooser (OK) and runs the file check.
    bool ChooseImage(const QString& fileName, int maxTicks = 10);
    bool StartUpload(int maxTicks = 20000); // START UPLOAD, then ticks until the engine is idle
    // "Use address above" (the unit must answer), then the image chosen and checked: the run
    // panel with START UPLOAD is shown.
    bool ReadyForUpload(const QString& imageFile);

    QString Text(const char* labelName);
    QWidget* Control(const char* name);

    // Capture log in the program directory, entries without a time of day.
    void EnableCapture();
    QList<QByteArray> CaptureLines() const;

    QString Dir() const { return FWorkDir.path(); } // current directory
    // Writes `text` as "MEROCONF.TXT" into Dir(), for the Start button's handler to load.
    bool WriteConfigList(const QByteArray& text) const;
    QString ProgramDir() const { return FProgramDir.path(); } // comms.txt, Capture.txt
    QStringList Reported;                                     // the application's error reports
    QStringList Boxes;                                        // the port component's error boxes

private:
    bool OpenPort(const QString& devicePath, int baudIndex);
    void Settle(bool awaitAnswer);
    void Spin();
    int PendingForProgram(); // received by the system, not yet taken by the port
    void ReadWire(int16_t step);
    void DeliverScripted(const QByteArray& bytes, bool settle = true);

    QTemporaryDir FWorkDir;
    QTemporaryDir FProgramDir;
    QString FOldCurrent;
    std::unique_ptr<sim::PseudoTerminal> FUnitLine;
    std::unique_ptr<sim::UnitServer> FServer;
    std::unique_ptr<PtyPair> FScript;
    QList<TickRecord> FHistory;
    QList<Sent> FWire;
    qsizetype FTaken = 0;
    // Destroyed first, so that the port is closed before the other end goes away.
    std::unique_ptr<Program> FProgram;
};
