#include "app/form1.h"

#include "app/help_viewer.h"
#include "app/history/history_window.h"
#include "app/history/upload_history.h"
#include "app/label_colour.h"
#include "app/program_dir.h"
#include "app/settings_file.h"
#include "app/unit_left.h"
#include "files/choose_fn.h"
#include "link/scomm2.h"
#include "ui_form1.h"

#include <QCloseEvent>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QProgressBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>

// The pictures live in the static core library, whose resource initialiser the linker would
// otherwise drop. (Q_INIT_RESOURCE must not stand in a namespace.)
static void LoadPictures() {
    Q_INIT_RESOURCE(resources);
}

namespace {

// Designer fonts carry points only; the window's fonts are given in pixels.
QFont ArialBold(int pixels) {
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(pixels);
    return font;
}

// The link holder may offer a notification that the capture log switched itself off (after a
// failed write); the capture line must follow it.
template <typename Comms> void ConnectCaptureState(Comms* comms, TForm1* form) {
    if constexpr (requires { &Comms::CaptureStateChanged; })
        QObject::connect(comms, &Comms::CaptureStateChanged, form, &TForm1::ShowCaptureState);
}

// Closes the capture log and the image file if they are open. A failure is reported as every
// file failure is, and the caller then keeps the window open.
bool CloseOpenFiles(TForm1& form) {
    try {
        if (form.SerialComms && form.SerialComms->CaptureEnabled) {
            form.SerialComms->CloseCapture();
            // Closing the window may still fail on the image file; the log is closed now, and
            // the capture line and a second close must know it.
            form.SerialComms->CaptureEnabled = false;
            form.ShowCaptureState();
        }
        if (form.Engine.ImageFileOpen) {
            form.Engine.Image.Close();
            form.Engine.ImageFileOpen = false;
        }
    } catch (const IoError& error) {
        if (form.SerialComms)
            form.SerialComms->Errors.Report(error);
        else
            ErrorReport().Report(error);
        return false;
    }
    return true;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(new Ui::TForm1), Engine(*this) {
    LoadPictures();
    ui->setupUi(this);
    move(147, 184);
    setFont(ArialBold(16));
    ui->Label23->setFont(ArialBold(17));
    ui->BtnHelp->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    ui->BtnHelp->setIconSize(QSize(24, 24));

    Timer1.setInterval(50);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    connect(ui->BtnClose, &QPushButton::clicked, this, &TForm1::BtnCloseClick);
    connect(ui->BtnChooseFN, &QPushButton::clicked, this, &TForm1::BtnChooseFNClick);
    connect(ui->BtnChRestore, &QPushButton::clicked, this, &TForm1::BtnChRestoreClick);
    connect(ui->BtnOverrideAddr, &QPushButton::clicked, this, &TForm1::BtnOverrideAddrClick);
    connect(ui->BtnDefAddr, &QPushButton::clicked, this, &TForm1::BtnDefAddrClick);
    connect(ui->BtnCaptureFile, &QPushButton::clicked, this, &TForm1::BtnCaptureFileClick);
    connect(ui->BtnStartRun, &QPushButton::clicked, this, &TForm1::BtnStartRunClick);
    connect(ui->DevAddr, &QLineEdit::textChanged, this, &TForm1::DevAddrChange);
    connect(ui->BtnEnterAddr, &QPushButton::clicked, this, &TForm1::BtnEnterAddrClick);
    connect(ui->BtnOKdefaultData, &QPushButton::clicked, this, &TForm1::BtnOKdefaultDataClick);
    connect(ui->BtnHelp, &QPushButton::clicked, this, &TForm1::BtnHelpClick);
    Engine.Stopped = [this](const EngineOutcome& outcome) {
        // Not inside the tick: a box opened there would run further ticks within it.
        if (outcome.Ending == EngineEnding::BackupNotSaved && OfferBackupChoice)
            QMetaObject::invokeMethod(this, &TForm1::ShowBackupChoice, Qt::QueuedConnection);
    };
    connect(ui->BtnHistory, &QPushButton::clicked, this, &TForm1::BtnHistoryClick);
}

TForm1::~TForm1() {
    delete ui;
}

void TForm1::Attach(TForm2* form2, TSerialComms* serialComms) {
    Form2 = form2;
    SerialComms = serialComms;
    ConnectCaptureState(serialComms, this);
    serialComms->OnReplyText = [this] { Engine.ReplyReceived(); };
}

namespace {
// The colour the panel shows under `widget`, without its children.
QColor PanelColourUnder(const QWidget* widget) {
    QPixmap under(1, 1);
    widget->parentWidget()->render(&under, QPoint(),
                                   QRegion(QRect(widget->geometry().center(), QSize(1, 1))),
                                   QWidget::DrawWindowBackground);
    return under.toImage().pixelColor(0, 0);
}
} // namespace

// The progress line changes with every block, the gauge every few. Transparent, each change
// would repaint the run panel under them (its frame is scaled from a pixmap each time); filled
// with the colour the panel shows there, they repaint alone, at a fraction of the cost. The line
// leaves out of its region the gauge's top row, which it overlaps. The gauge's style draws with
// its window colour, so its fill takes a role that the gauge does not paint with. Of a fixed
// size, the line does not ask its panel to lay out again at each new text (the panel has no
// layout).
void TForm1::MakeProgressLineOpaque() {
    QLabel* line = ui->Label2;
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, PanelColourUnder(line));
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    line->setFixedSize(line->size());
    line->setMask(QRegion(0, 0, line->width(), line->height() - 1));
    QProgressBar* gauge = ui->Gauge1;
    palette = gauge->palette();
    palette.setColor(QPalette::AlternateBase, PanelColourUnder(gauge));
    gauge->setPalette(palette);
    gauge->setBackgroundRole(QPalette::AlternateBase);
    gauge->setAutoFillBackground(true);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing initialises: a modal dialog handing the focus back, or the window
    // being restored, must not reset a wizard that is under way.
    if (!Activated) {
        MakeProgressLineOpaque();
        FormActivate();
    }
}

void TForm1::FormActivate() {
    Activated = true;
    // The footer and the bottom buttons lie below the design height; where the desktop does
    // not maximise the window (no window manager), it still opens tall enough to show them.
    resize(width(), qMax(height(), childrenRect().bottom() + 12));
    setWindowState(windowState() | Qt::WindowMaximized);
    {
        // Start-up text, not an edit: the address controls stay as laid out.
        const QSignalBlocker quiet(ui->DevAddr);
        ui->DevAddr->setText("0001");
    }
    Engine.ImageFileOpen = false;
    Engine.Block.UploadFinished = false;
    if (SerialComms)
        SerialComms->ProgramDir = ProgramDirectory();
    ui->Label2->clear();
    ui->Label4->clear();

    SetFontPointSize(ui->Label2, 13);
    SetFontPointSize(ui->Label6, 12);
    SetFontPointSize(ui->Label10, 14);
    SetFontPointSize(ui->BackupLine, 9);
    ui->BackupLine->clear();
    SetFontColour(ui->Label10, ColourRed);
    for (QLabel* label :
         {ui->Label2, ui->Label3, ui->Label11, ui->Label13, ui->Label14, ui->Label18})
        SetFontColour(label, ColourBlue);

    ui->AddrCheckBox->hide();
    HelpContextNo = 1;
    ui->RunBox->hide();
    ui->ChFnBox->hide();

    if (SerialComms)
        SerialComms->CaptureEnabled = false;
    ShowCaptureState();

    Engine.Block.BlockAddress = -1;
    Engine.Block.BlockNo = -1;
    Engine.FactoryQueries[1] = "EID?M";
    Engine.FactoryQueries[2] = "EID?S";
    Engine.FactoryQueries[3] = "EID?T";
    Engine.FactoryQueries[4] = "UIF?";
    Engine.FactoryQueries[5] = "DIF?";
    Engine.FactoryQueries[6] = "UBA?";
    Engine.FactoryQueries[7] = "DBA?";
    Engine.Block.ClearBlock();
    Engine.ReplyTimeout = 40;
    Engine.Block.ExtAddrPending = false;
    Timer1.stop();
}

void TForm1::Timer1Timer() {
    Engine.Progress.Tick();
    RunStep(StepCause::Tick);
}

void TForm1::RunStep(StepCause cause) {
    // The engine reports its own file failures; this keeps any other one from leaving the step
    // through the event loop, which would end the program.
    if (SerialComms)
        SerialComms->Errors.Guard([this, cause] { Engine.Step(cause); });
    else
        Engine.Step(cause);
    if (cause == StepCause::Request)
        emit RequestStepRun();
}

void TForm1::BtnCaptureFileClick() {
    SerialComms->Errors.Guard([this] { SerialComms->ToggleCapture(); });
    ShowCaptureState();
}

void TForm1::ShowCaptureState() {
    const bool enabled = SerialComms && SerialComms->CaptureEnabled;
    ui->BtnCaptureFile->setText(enabled ? "&Disable Capture File" : "&Enable Capture File");
    ui->Label11->setText(enabled ? "Capture file enabled" : "Capture file disabled");
    ui->Label11->adjustSize(); // the label is sized to its text
}

void TForm1::BtnHelpClick() {
    if (!FHelp)
        FHelp = new HelpViewer(this);
    FHelp->ShowContext(HelpContextNo);
}

void TForm1::BtnHistoryClick() {
    if (!FHistory)
        FHistory = new THistoryWindow(this);
    // Read afresh at each opening: the run under way has written its row since.
    FHistory->Open(SerialComms->ProgramDir + QLatin1String(HistoryFileName),
                   ReadSetting(SerialComms->ProgramDir, QLatin1String(HistoryServerKey)).Value);
    FHistory->show();
    FHistory->raise();
}

void TForm1::BtnCloseClick() {
    // Asked before the files close: an upload that goes on needs them.
    if (!MayCloseNow())
        return;
    FCloseConfirmed = true;
    if (CloseOpenFiles(*this))
        close();
    FCloseConfirmed = false;
}

bool TForm1::MayCloseNow() {
    const bool running = Engine.StepNo != 0 && StepEngine::IsUploadStretch(Engine.Stretch());
    if (!running && !Engine.Recording())
        return true;
    QString text =
        QStringLiteral("The upload is not finished. The unit: %1.\n\n").arg(UnitLeftState(Engine));
    if (Engine.Recording())
        text += QStringLiteral("Its settings are saved in %1. To go on, start the program again "
                               "and upload to the unit on the same port and address: its "
                               "settings are restored from that backup.")
                    .arg(QDir::toNativeSeparators(Engine.RunRecord().BackupPath));
    else
        text += QStringLiteral("None of its settings has been changed%1. To go on, start the "
                               "program again and upload to the unit.")
                    .arg(StretchLeft(Engine) == EngineStretch::FactoryEntry
                             ? QStringLiteral("; it stays in factory mode until then")
                             : QString());
    text += QStringLiteral("\n\nClose the program anyway?");
    return AskYesNo(text);
}

bool TForm1::AskYesNo(const QString& question) {
    if (Ask)
        return Ask(question);
    return QMessageBox::question(this, QStringLiteral("Transceiver Upload"), question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void TForm1::OfferEarlierBackup() {
    // The terminal front end has named it already.
    if (!Engine.EarlierBackup.isEmpty())
        return;
    const std::optional<UnfinishedRun> run = Engine.EarlierRun();
    if (!run)
        return;
    const QString question =
        QStringLiteral("An earlier upload to the unit at address %1 on %2 did not finish: it "
                       "left the unit %3 (started %4). Its settings are saved in %5.\n\n"
                       "Restore them from that backup where the unit's settings are not those "
                       "of the backup?")
            .arg(QString::fromLatin1(run->Address), run->Port,
                 UnitStateAt(run->Stretch, run->BlockNo, run->BlockCount),
                 QLocale::system().toString(run->Started, QLocale::ShortFormat),
                 QDir::toNativeSeparators(run->BackupPath));
    if (AskYesNo(question))
        Engine.EarlierBackup = run->BackupPath;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!FCloseConfirmed && !MayCloseNow()) {
        event->ignore();
        return;
    }
    // The frame's close command closes the files as the Close button does; a failure to close
    // one keeps the window open.
    if (!CloseOpenFiles(*this)) {
        event->ignore();
        return;
    }
    if (FHelp)
        FHelp->close();
    if (FHistory)
        FHistory->close();
    event->accept();
}
