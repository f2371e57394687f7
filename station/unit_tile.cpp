/*
 * Shows one UnitRun as a framed tile and opens its log on a click. The tile keeps no copy of the
 * run's figures: on each Changed, Show reads them again from the run and rewrites the labels, bar
 * and colours. Start again is only passed on as a signal, since the settings for a new start are
 * held elsewhere.
 */
#include "station/unit_tile.h"

#include "station/unit_run.h"

#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Plain text, so that what the unit or the upload program says is not read as markup; wrapped, so
// that a long message grows downwards.
QLabel* NewLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The same colours as the station's counters. With no default branch, a compiler that checks
// switches over enums can point out a result added later.
QString Colour(UnitResult result) {
    switch (result) {
    case UnitResult::Complete:
        return QStringLiteral("rgb(0, 128, 0)");
    case UnitResult::NotRestored:
        return QStringLiteral("rgb(224, 112, 0)");
    case UnitResult::Failed:
        return QStringLiteral("rgb(255, 0, 0)");
    case UnitResult::None:
        break;
    }
    return QStringLiteral("rgb(0, 0, 0)");
}

// Rounds to the nearest second: 89.6 becomes 90 and shows as "1:30 left". Seconds are padded to
// two digits, while minutes run on past the hour, so 3700 gives "61:40 left".
QString TimeLeft(double seconds) {
    if (seconds < 0)
        return QString();
    const qint64 whole = qint64(seconds + 0.5);
    return QStringLiteral("%1:%2 left").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}
} // namespace

// The run is held by reference and must outlive the tile's use of it. The port label needs no
// member because its text is set once, here.
UnitTile::UnitTile(UnitRun& run, const QString& portText, QWidget* parent)
    : QFrame(parent), FRun(run) {
    setObjectName(QStringLiteral("Tile:") + run.Device());
    setFrameShape(QFrame::StyledPanel);
    setToolTip(QStringLiteral("Click for this port's log"));
    auto* layout = new QVBoxLayout(this);
    auto* port = NewLabel("Port", this);
    port->setText(portText);
    QFont bold = port->font();
    bold.setBold(true);
    port->setFont(bold);
    FIdentity = NewLabel("Identity", this);
    FStage = NewLabel("Stage", this);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("Progress"));
    FTimeLeft = NewLabel("TimeLeft", this);
    FResult = NewLabel("Result", this);
    QFont big = FResult->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    FResult->setFont(big);
    FCounts = NewLabel("Counts", this);
    FEnding = NewLabel("Ending", this);
    FStartAgain = new QPushButton(QStringLiteral("Start again"), this);
    FStartAgain->setObjectName(QStringLiteral("BtnStartAgain"));
    for (QWidget* widget : std::initializer_list<QWidget*>{
             port, FIdentity, FStage, FProgress, FTimeLeft, FResult, FCounts, FEnding, FStartAgain})
        layout->addWidget(widget);
    layout->addStretch();
    connect(FStartAgain, &QPushButton::clicked, this, &UnitTile::StartAgainClicked);
    connect(&run, &UnitRun::Changed, this, &UnitTile::Show);
    // Called once by hand, as a run sends no Changed until something happens to it.
    Show();
}

void UnitTile::Show() {
    FIdentity->setText(FRun.Identity());
    FStage->setText(FRun.Stage());
    // A maximum of 0 would turn the bar into a busy indicator, so with no blocks known it is 1 and
    // the bar stays empty. The maximum goes first because the value is capped by it: block 12 of
    // 10 shows as 10.
    FProgress->setMaximum(qMax(1, FRun.Blocks()));
    FProgress->setValue(qMin(FRun.Block(), FProgress->maximum()));
    FTimeLeft->setText(TimeLeft(FRun.SecondsLeft()));
    FResult->setText(FRun.ResultText());
    // A style sheet is costly to apply: only when the colour changes, not at every block.
    const QString colour = QStringLiteral("color: %1").arg(Colour(FRun.Result()));
    if (FResult->styleSheet() != colour)
        FResult->setStyleSheet(colour);
    FCounts->setText(QStringLiteral("passed %1, not restored %2, failed %3")
                         .arg(FRun.Passed())
                         .arg(FRun.NotRestored())
                         .arg(FRun.Failed()));
    FEnding->setText(FRun.Ending());
    const bool unexpected = FRun.RunState() == UnitRun::State::EndedUnexpectedly;
    const QString endingColour = unexpected ? QStringLiteral("color: rgb(255, 0, 0)") : QString();
    if (FEnding->styleSheet() != endingColour)
        FEnding->setStyleSheet(endingColour);
    // Offered only after an unexpected end; a run stopped on request is started again from the
    // window.
    FStartAgain->setVisible(unexpected);
    // Null until the log has first been opened; after that the text is kept up to date even while
    // its window is closed.
    if (FLogText)
        FLogText->setPlainText(FRun.Log().join('\n'));
}

// The labels let mouse events through to the tile, so a click on their text counts, while the
// button keeps its own clicks.
void UnitTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        ShowLog();
    QFrame::mouseReleaseEvent(event);
}

void UnitTile::ShowLog() {
    // Built on the first click and only hidden when closed, so both pointers stay good for Show.
    // As a child of the tile it is deleted with it.
    if (!FLogWindow) {
        FLogWindow = new QDialog(this);
        FLogWindow->setObjectName(QStringLiteral("TileLog"));
        FLogWindow->setWindowTitle(QStringLiteral("Log of ") + FRun.Device());
        FLogWindow->resize(640, 400);
        auto* layout = new QVBoxLayout(FLogWindow);
        FLogText = new QPlainTextEdit(FLogWindow);
        FLogText->setObjectName(QStringLiteral("LogText"));
        FLogText->setReadOnly(true);
        layout->addWidget(FLogText);
    }
    // Filled at each click too, since output that is not an event is logged without a Changed.
    FLogText->setPlainText(FRun.Log().join('\n'));
    FLogWindow->show();
    FLogWindow->raise();
}
