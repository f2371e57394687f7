/*
 * Drives the program through the handlers of its own dialogs and buttons, with explicit ticks in
 * place of its running timer. A start call first builds the far end of the line, then OpenPort
 * takes the comms dialog through to OK and empties the records. From then on Tick is the centre:
 * it runs one step, Settle turns the event loop until the line is quiet, and ReadWire takes what a
 * scripted line received and sends back the Responder's answer. The wizard helpers press a button
 * and tick until the engine is idle, so they depend on that button having set a step.
 */
#include "support/engine_fixture.h"
#include "support/hex_image.h"

#include "ui_choose_fn.h"
#include "ui_form1.h"
#include "ui_scomm2.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>
#include <chrono>
#include <sys/ioctl.h>
#include <thread>

namespace {
// No wait for the line lasts longer than this, whatever the other end does.
constexpr int SettleLimitMs = 1000;

// Runs `work` once the dialog is showing (inside its exec), as a technician's clicks would.
template <typename Work> void WhenShown(QWidget* dialog, QObject* guard, Work work, int tries = 0) {
    // The first try runs as soon as an event loop turns; later ones follow 1 ms apart, and after
    // 1000 of them the work is dropped without a word, so callers check the outcome themselves.
    // The timer dies with `guard`, which keeps `work` from running on locals of a caller that has
    // returned.
    QTimer::singleShot(tries == 0 ? 0 : 1, guard, [=] {
        if (dialog->isVisible())
            work();
        else if (tries < 1000)
            WhenShown(dialog, guard, work, tries + 1);
    });
}
} // namespace

EngineFixture::EngineFixture() : FProgram(std::make_unique<Program>()) {
    // Tests close and hide windows; without this, closing the last one would quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
    // The current directory belongs to the whole process, so the old one is kept for the
    // destructor to put back.
    FOldCurrent = QDir::currentPath();
    QDir::setCurrent(FWorkDir.path());
    // Both hooks are in place before the window is shown, so what the activation reports is
    // collected too.
    Comms().Errors.Show = [this](const QString& message) { Reported << message; };
    Comms().Serial1.ErrorBox = [this](const QString& message) { Boxes << message; };
    Form1().show(); // the activation runs once, here
    Comms().ProgramDir = FProgramDir.path() + QLatin1Char('/');
}

// The order matters: the program goes first, while the far end still exists, then the server,
// which was built on the terminal in FUnitLine, and then that terminal. The current directory is
// left before the member destructors remove the temporary directories.
EngineFixture::~EngineFixture() {
    Form1().Timer1.stop();
    FProgram.reset();
    FServer.reset();
    FUnitLine.reset();
    FScript.reset();
    QDir::setCurrent(FOldCurrent);
}

sim::UnitOptions EngineFixture::FastUnit() {
    sim::UnitOptions unit;
    unit.resetSeconds = 0;
    unit.minFrameTimeout = std::chrono::milliseconds(0);
    return unit;
}

bool EngineFixture::StartWithUnit(const sim::UnitOptions& unit, int baudIndex) {
    try {
        // A terminal that cannot be made is reported by an exception here, while PtyPair reports
        // it through IsValid(); both end as false with a reason in Problem.
        FUnitLine = std::make_unique<sim::PseudoTerminal>();
    } catch (const std::exception& error) {
        Problem = QStringLiteral("no pseudo-terminal: %1").arg(error.what());
        return false;
    }
    sim::ServeOptions serve;
    serve.pacing = false;
    serve.logPath = UnitLogPath.toStdString();
    FServer = std::make_unique<sim::UnitServer>(*FUnitLine, unit, serve);
    FServer->start();
    return OpenPort(QString::fromStdString(FUnitLine->slavePath()), baudIndex);
}

bool EngineFixture::StartWithScript(int baudIndex) {
    FScript = std::make_unique<PtyPair>();
    if (!FScript->IsValid()) {
        Problem = QStringLiteral("no pseudo-terminal");
        return false;
    }
    return OpenPort(FScript->SlavePath(), baudIndex);
}

bool EngineFixture::StartWithScriptOnAdapter(int baudIndex) {
    FScript = std::make_unique<PtyPair>();
    // The link gives the line a fixed name, whatever slave path the system hands out. QFile::link
    // fails when the name exists already.
    if (!FScript->IsValid() || !QFile::link(FScript->SlavePath(), AdapterPath())) {
        Problem = QStringLiteral("no pseudo-terminal behind %1").arg(AdapterPath());
        return false;
    }
    return OpenPort(AdapterPath(), baudIndex);
}

void EngineFixture::PullAdapter() {
    FScript.reset(); // its end of the line closes
    // The name has to go as well, or PlugAdapterBack could not make its link again.
    QFile::remove(AdapterPath());
    // The port hears of it from the event loop.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 50)
        Spin();
}

// Only the line comes back here; the port is not opened again.
bool EngineFixture::PlugAdapterBack() {
    FScript = std::make_unique<PtyPair>();
    return FScript->IsValid() && QFile::link(FScript->SlavePath(), AdapterPath());
}

bool EngineFixture::OpenPort(const QString& devicePath, int baudIndex) {
    // Set before the dialog comes up, so that port 1 leads to this line when it is opened.
    qputenv("UPLOAD_COM1", devicePath.toLocal8Bit());
    TSerialComms& comms = Comms();
    const QString rate = comms.ui->BaudRateBox->itemText(baudIndex);
    QObject guard;
    // Queued before the dialog exists on screen: the Form1 handlers further down block in its
    // exec, and this runs from inside that loop.
    WhenShown(&comms, &guard, [this, &comms, baudIndex, rate] {
        comms.ui->CommPortBox->setCurrentIndex(0); // "1"
        comms.ui->BaudRateBox->setCurrentIndex(baudIndex);
        comms.BtnOpenComPortClick();
        const QString open = QStringLiteral("Port open on Com1, at %1 baud").arg(rate);
        // The dialog's timer handler is called by hand, at most 40 times, until the label reads,
        // for a rate of 57600, "Port open on Com1, at 57600 baud".
        for (int i = 0; i < 40 && comms.ui->Label7->text() != open; ++i)
            comms.Timer1Timer();
        if (comms.ui->Label7->text() == open && comms.ui->BtnOK->isVisibleTo(&comms)) {
            comms.BtnOKClick();
        } else {
            Problem = QStringLiteral("the comms dialog shows \"%1\" (%2) %3")
                          .arg(comms.ui->Label7->text(), comms.ui->Label7->toolTip(),
                               Boxes.join(QStringLiteral("; ")));
            // Without OK or reject the exec would never return and the test would hang.
            comms.reject();
        }
    });
    // The relative name is looked up in the current directory, which the constructor set to
    // FWorkDir.
    if (QFileInfo::exists(QStringLiteral("MEROCONF.TXT"))) {
        Form1().BtnChRestoreClick();
        if (Ui().GroupBox7->isVisibleTo(&Form1()))
            Form1().BtnOKdefaultDataClick();
    } else {
        // What Start does when no list file is chosen, without the chooser and the notice.
        Engine().Config.LoadDefaultConfigList();
        Form1().MakeCommsChoices();
    }
    Form1().Timer1.stop(); // the test ticks
    if (!Problem.isEmpty())
        return false;
    // Catches what Problem cannot tell, such as a dialog that never showed, so that the queued
    // work did not run.
    if (Engine().StepNo != 10) {
        Problem = QStringLiteral("the comms dialog did not end with OK");
        return false;
    }
    Tick();
    if (!Ui().AddrCheckBox->isVisible()) {
        Problem = QStringLiteral("step 10 did not show the address panel");
        return false;
    }
    // The ticks of the setup are dropped, so that the test's counts, step path and wire records
    // begin with its own.
    ClearHistory();
    return true;
}

void EngineFixture::Spin() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    // The pause lets the far end run and keeps the waiting loops from taking a whole processor.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Asks the system for bytes that have arrived but that QSerialPort has not read yet. A missing or
// closed port and a failed query all count as 0, which Settle takes as quiet.
int EngineFixture::PendingForProgram() {
    const auto* port = Comms().Serial1.Comm().findChild<QSerialPort*>();
    if (!port || !port->isOpen())
        return 0;
    int count = 0;
    if (::ioctl(port->handle(), FIONREAD, &count) != 0)
        return 0;
    return count;
}

void EngineFixture::Tick() {
    // Step and command count are read before the handler, which may change both; the rate is read
    // after it, as the step may have switched it.
    const int16_t step = Engine().StepNo;
    const int commands = Engine().Counts.Commands;
    Form1().Timer1Timer();
    FHistory.append({step, Comms().Serial1.Baudrate(), commands});
    TSerial& port = Comms().Serial1;
    // Asked before the event loop turns, while the step's output still waits in the port; once
    // Settle has written it, this would read 0.
    const bool sent = port.PortOpen() && port.TxWaiting() > 0;
    Settle(sent);
    // Gets the step that ran, not the one the engine has moved to, so that the bytes are put down
    // to their sender.
    ReadWire(step);
}

// Works in three stages: write out, wait for a first answer, wait for silence. One clock covers
// them all, so time spent writing shortens the rest: with PatienceMs at 40, a write of 15 ms
// leaves 25 for the answer.
void EngineFixture::Settle(bool awaitAnswer) {
    TSerialComms& link = Comms();
    QElapsedTimer clock;
    clock.start();
    // The port writes from the event loop.
    while (link.Serial1.PortOpen() && link.Serial1.TxWaiting() > 0 &&
           clock.elapsed() < SettleLimitMs)
        Spin();
    QByteArray last = link.ReplyBuffer;
    // Only the simulated unit answers by itself; a scripted answer is sent later, by ReadWire.
    if (awaitAnswer && FServer) {
        while (link.ReplyBuffer == last && clock.elapsed() < PatienceMs)
            Spin();
        last = link.ReplyBuffer;
    }
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < QuietMs && clock.elapsed() < SettleLimitMs) {
        Spin();
        // Bytes still held by the system count as traffic too, or the wait could end just before
        // they reach the reply buffer. Each sign of traffic starts the quiet time afresh, up to
        // SettleLimitMs.
        if (link.ReplyBuffer != last || PendingForProgram() > 0) {
            last = link.ReplyBuffer;
            quiet.restart();
        }
    }
}

void EngineFixture::ReadWire(int16_t step) {
    if (!FScript)
        return;
    const QByteArray got = FScript->Read(0, 0);
    if (got.isEmpty())
        return;
    // The tick is in FHistory already, so the numbers count from 1: the first tick after
    // ClearHistory is Tick 1, at index 0 of History().
    FWire.append({static_cast<int>(FHistory.size()), step, FScript->LineRate(), got});
    // The responder gets a reference into FWire, so it must not call ClearHistory while it still
    // uses the record.
    if (Responder)
        DeliverScripted(Responder(FWire.back()));
}

// Empty bytes mean that the unit stays silent. With the port closed the bytes are still written,
// but nothing is waited for, as no reply buffer would change.
void EngineFixture::DeliverScripted(const QByteArray& bytes, bool settle) {
    if (bytes.isEmpty())
        return;
    FScript->Write(bytes);
    TSerialComms& link = Comms();
    if (!link.Serial1.PortOpen())
        return;
    QElapsedTimer clock;
    clock.start();
    // Taken after the write without losing anything, since the buffer is filled from the event
    // loop, which has not turned since.
    const QByteArray before = link.ReplyBuffer;
    // The pseudo-terminal hands written bytes on a moment later.
    while (link.ReplyBuffer == before && clock.elapsed() < SettleLimitMs / 4)
        Spin();
    // The loop above ends at the first change, which may be part of the bytes; this lets the rest
    // come in.
    if (settle)
        Settle(false);
}

void EngineFixture::UnitSends(const QByteArray& bytes) {
    if (FScript)
        DeliverScripted(bytes);
}

void EngineFixture::UnitSendsOnly(const QByteArray& bytes) {
    if (FScript)
        DeliverScripted(bytes, false);
}

QByteArray EngineFixture::SentWithoutTick(int count, int limitMs) {
    QByteArray got;
    if (!FScript)
        return got;
    QElapsedTimer clock;
    clock.start();
    // The result can be longer than `count`, as each read takes what is there, or shorter when the
    // time runs out.
    while (got.size() < count && clock.elapsed() < limitMs) {
        Spin();
        got += FScript->Read(0, 0);
    }
    return got;
}

QByteArray EngineFixture::TakeSent() {
    QByteArray bytes;
    // FTaken marks the first record not handed out yet; it moves on with each call and goes back
    // to 0 in ClearHistory.
    for (; FTaken < FWire.size(); ++FTaken)
        bytes += FWire.at(FTaken).Bytes;
    return bytes;
}

void EngineFixture::Ticks(int count) {
    for (int i = 0; i < count; ++i)
        Tick();
}

bool EngineFixture::TickUntil(const std::function<bool()>& done, int maxTicks) {
    for (int i = 0; i < maxTicks; ++i) {
        if (done())
            return true;
        Tick();
    }
    // Asked once more, so that a condition met by the last permitted tick still counts.
    return done();
}

bool EngineFixture::TickUntilStep(int16_t step, int maxTicks) {
    // An engine already in the step gives true without a tick, so the button that starts the work
    // has to be pressed first.
    return TickUntil([this, step] { return Engine().StepNo == step; }, maxTicks);
}

bool EngineFixture::TickUntilIdle(int maxTicks) {
    return TickUntilStep(0, maxTicks);
}

int EngineFixture::TicksIn(int16_t step) const {
    int count = 0;
    for (const TickRecord& record : FHistory)
        count += record.Step == step ? 1 : 0;
    return count;
}

// Steps 10, 10, 12, 10 give 10, 12, 10: a step that is entered again is listed again.
QList<int16_t> EngineFixture::StepPath() const {
    QList<int16_t> path;
    for (const TickRecord& record : FHistory)
        if (path.isEmpty() || path.back() != record.Step)
            path.append(record.Step);
    return path;
}

void EngineFixture::ClearHistory() {
    FHistory.clear();
    FWire.clear();
    FTaken = 0;
}

sim::UnitSnapshot EngineFixture::Unit() const {
    return FServer ? FServer->snapshot() : sim::UnitSnapshot{};
}

QList<QByteArray> EngineFixture::UnitCommands() const {
    QList<QByteArray> commands;
    // The loop's range is a member of the returned snapshot, which keeps that temporary alive
    // until the loop ends.
    for (const std::string& command : Unit().commands)
        commands.append(QByteArray::fromStdString(command));
    return commands;
}

void EngineFixture::EnterAddress(const QString& text) {
    Ui().DevAddr->setText(text);
    Form1().BtnEnterAddrClick();
}

bool EngineFixture::UseAddressAbove(int maxTicks) {
    Form1().BtnDefAddrClick();
    return TickUntilIdle(maxTicks);
}

bool EngineFixture::Search(int maxTicks) {
    Form1().BtnOverrideAddrClick();
    return TickUntilIdle(maxTicks);
}

bool EngineFixture::ChooseImage(const QString& fileName, int maxTicks) {
    TForm2& chooser = P().Form2;
    QObject guard;
    // Has to be queued before the button's handler below, which returns only when the chooser has
    // closed.
    WhenShown(&chooser, &guard, [&chooser, fileName] {
        chooser.ui->FileNameBox->setText(fileName);
        chooser.BtnOKClick();
    });
    Form1().BtnChooseFNClick();
    // A confirmed choice leaves the engine at step 41, and the ticks that follow run the check
    // from there.
    if (Engine().StepNo != 41) {
        Problem = QStringLiteral("the file chooser did not confirm %1").arg(fileName);
        return false;
    }
    return TickUntilIdle(maxTicks);
}

bool EngineFixture::StartUpload(int maxTicks) {
    Form1().BtnStartRunClick();
    return TickUntilIdle(maxTicks);
}

bool EngineFixture::ReadyForUpload(const QString& imageFile) {
    // UseAddressAbove gives true as soon as the engine is idle, whatever the outcome, so the label
    // has to show that a unit answered. The run panel below does the same for the file check.
    if (!UseAddressAbove() || !Text("Label8").startsWith(QStringLiteral("KOVI/MERO on address"))) {
        Problem = QStringLiteral("link check: %1 %2").arg(Text("Label14"), Text("Label8"));
        return false;
    }
    if (!ChooseImage(imageFile))
        return false;
    if (!Ui().RunBox->isVisible()) {
        Problem = QStringLiteral("file check: %1").arg(Text("Label7"));
        return false;
    }
    return true;
}

QString EngineFixture::Text(const char* labelName) {
    const auto* label = Form1().findChild<QLabel*>(QLatin1String(labelName));
    // A wrong name gives a text that names it, so a comparison fails readably instead of crashing
    // on null.
    return label ? label->text() : QStringLiteral("<no label %1>").arg(labelName);
}

QWidget* EngineFixture::Control(const char* name) {
    return Form1().findChild<QWidget*>(QLatin1String(name));
}

void EngineFixture::EnableCapture() {
    // Set before capture is switched on, so that even the first entry has no time. The button is
    // left alone when capture is on already.
    Comms().Capture().TimeText = [] { return QByteArray(); };
    if (!Comms().CaptureEnabled)
        Form1().BtnCaptureFileClick();
}

QList<QByteArray> EngineFixture::CaptureLines() const {
    QFile file(FProgramDir.path() + QStringLiteral("/Capture.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // Drops blank lines, also the empty piece that the split leaves after the last line end:
    // "A\r\n\r\nB\r\n" gives A and B.
    lines.removeAll(QByteArray());
    return lines;
}

bool EngineFixture::WriteConfigList(const QByteArray& text) const {
    return HexImage::WriteFile(Dir() + QStringLiteral("/MEROCONF.TXT"), text);
}
