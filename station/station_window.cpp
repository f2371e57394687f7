/*
 * Builds the station's main window and ties its port list to one UnitRun and one UnitTile per
 * device. Start all reads the shared choices once, finds or makes a tile for each ticked port and
 * starts its run; from then on the run's Changed signal drives the counters and the enabled state
 * of the controls. The device path held in a list row's UserRole data is the key throughout: it
 * carries ticks over a refresh and leads back to an existing tile. Tiles are added but not removed
 * while the window lives, so their counts last for the whole session.
 */
#include "station/station_window.h"

#include "link/port_inventory.h"
#include "station/unit_tile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int PortNumbers = 8;
constexpr int TileColumns = 4;
const int Rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600};

// Stacks a caption over a bold figure of three times the usual size and appends the pair to `row`,
// which must be a QHBoxLayout because it is cast to one unchecked. The figure's label is returned
// for ShowCounters to write to.
QLabel* Counter(const char* name, const QString& caption, const char* colour, QLayout* row,
                QWidget* parent) {
    auto* box = new QVBoxLayout;
    auto* label = new QLabel(caption, parent);
    auto* value = new QLabel(QStringLiteral("0"), parent);
    value->setObjectName(QLatin1String(name));
    QFont big = value->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 3);
    value->setFont(big);
    value->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
    box->addWidget(label);
    box->addWidget(value);
    static_cast<QHBoxLayout*>(row)->addLayout(box);
    return value;
}
} // namespace

// Creates the widgets first and calls RefreshPorts and ShowState last, as those two use the list,
// the choices and the Stop all button without checking that they exist.
StationWindow::StationWindow(const QString& cliProgram, QWidget* parent)
    : QMainWindow(parent), FCliProgram(cliProgram) {
    if (FCliProgram.isEmpty())
        FCliProgram = QCoreApplication::applicationDirPath() + "/transceiver-upload-cli";
    setObjectName(QStringLiteral("StationWindow"));
    setWindowTitle(QStringLiteral("Transceiver Station"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* setup = new QGroupBox(QStringLiteral("Every unit of this station"), central);
    auto* setupLayout = new QGridLayout(setup);
    FImage = new QLineEdit(setup);
    FImage->setObjectName(QStringLiteral("ImageEdit"));
    auto* browse = new QPushButton(QStringLiteral("Choose..."), setup);
    browse->setObjectName(QStringLiteral("BtnChooseImage"));
    FRate = new QComboBox(setup);
    FRate->setObjectName(QStringLiteral("RateBox"));
    // The number is stored as item data beside its text, and Settings reads that data. The items
    // must be there before setCurrentText, which picks 9600 by matching an entry.
    for (const int rate : Rates)
        FRate->addItem(QString::number(rate), rate);
    FRate->setCurrentText(QStringLiteral("9600"));
    FFast = new QCheckBox(QStringLiteral("Fast download"), setup);
    FFast->setObjectName(QStringLiteral("FastBox"));
    FPorts = new QListWidget(setup);
    FPorts->setObjectName(QStringLiteral("PortList"));
    FPorts->setMaximumHeight(120);
    auto* refresh = new QPushButton(QStringLiteral("Look again"), setup);
    refresh->setObjectName(QStringLiteral("BtnRefreshPorts"));
    setupLayout->addWidget(new QLabel(QStringLiteral("Image:"), setup), 0, 0);
    setupLayout->addWidget(FImage, 0, 1);
    setupLayout->addWidget(browse, 0, 2);
    setupLayout->addWidget(new QLabel(QStringLiteral("Rate:"), setup), 1, 0);
    setupLayout->addWidget(FRate, 1, 1);
    setupLayout->addWidget(FFast, 1, 2);
    setupLayout->addWidget(new QLabel(QStringLiteral("Ports:"), setup), 2, 0, Qt::AlignTop);
    setupLayout->addWidget(FPorts, 2, 1);
    setupLayout->addWidget(refresh, 2, 2, Qt::AlignTop);
    FDevice = new QLineEdit(setup);
    FDevice->setObjectName(QStringLiteral("DeviceEdit"));
    FDevice->setPlaceholderText(QStringLiteral("another device, such as /dev/serial/by-id/..."));
    auto* addDevice = new QPushButton(QStringLiteral("Add"), setup);
    addDevice->setObjectName(QStringLiteral("BtnAddDevice"));
    setupLayout->addWidget(FDevice, 3, 1);
    setupLayout->addWidget(addDevice, 3, 2);
    connect(addDevice, &QPushButton::clicked, this, &StationWindow::AddDeviceClick);
    connect(FDevice, &QLineEdit::returnPressed, this, &StationWindow::AddDeviceClick);
    layout->addWidget(setup);

    auto* buttons = new QHBoxLayout;
    FStartAll = new QPushButton(QStringLiteral("Start all"), central);
    FStartAll->setObjectName(QStringLiteral("BtnStartAll"));
    FStopAll = new QPushButton(QStringLiteral("Stop all"), central);
    FStopAll->setObjectName(QStringLiteral("BtnStopAll"));
    FProblem = new QLabel(central);
    FProblem->setObjectName(QStringLiteral("StationProblem"));
    FProblem->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    // Messages here can include a typed path, which plain text shows as typed instead of reading
    // it as markup.
    FProblem->setTextFormat(Qt::PlainText);
    buttons->addWidget(FStartAll);
    buttons->addWidget(FStopAll);
    buttons->addWidget(FProblem, 1);
    layout->addLayout(buttons);

    auto* counters = new QHBoxLayout;
    FUnits = Counter("UnitCount", QStringLiteral("Units"), "rgb(0, 0, 0)", counters, central);
    FPassed =
        Counter("PassedCount", QStringLiteral("Complete"), "rgb(0, 128, 0)", counters, central);
    FNotRestored = Counter("NotRestoredCount", QStringLiteral("Complete, not restored"),
                           "rgb(224, 112, 0)", counters, central);
    FFailed = Counter("FailedCount", QStringLiteral("Failed"), "rgb(255, 0, 0)", counters, central);
    layout->addLayout(counters);

    auto* scroll = new QScrollArea(central);
    // Lets the inner widget follow the size of the scroll area and grow as TileFor adds rows to
    // its grid.
    scroll->setWidgetResizable(true);
    auto* tiles = new QWidget(scroll);
    tiles->setObjectName(QStringLiteral("Tiles"));
    FTileGrid = new QGridLayout(tiles);
    scroll->setWidget(tiles);
    layout->addWidget(scroll, 1);
    setCentralWidget(central);
    resize(1000, 760);

    connect(browse, &QPushButton::clicked, this, &StationWindow::ChooseImage);
    connect(refresh, &QPushButton::clicked, this, &StationWindow::RefreshPorts);
    connect(FStartAll, &QPushButton::clicked, this, &StationWindow::StartAllClick);
    connect(FStopAll, &QPushButton::clicked, this, &StationWindow::StopAllClick);
    RefreshPorts();
    ShowState();
}

// A run that is Stopping counts as well as a Running one, since its process goes on until the unit
// in hand is done. Ignoring the event keeps the window open.
void StationWindow::closeEvent(QCloseEvent* event) {
    int inHand = 0;
    for (UnitTile* tile : FTiles)
        if (tile->Run().RunState() == UnitRun::State::Running ||
            tile->Run().RunState() == UnitRun::State::Stopping)
            ++inHand;
    if (inHand > 0) {
        FProblem->setText(QStringLiteral("Stop all first, and close once every tile has stopped: "
                                         "%1 of them still run")
                              .arg(inHand));
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// The tile pointers are still good here, as child objects are deleted only later, by the base
// class. Kill waits for its process, up to five seconds, and the runs are taken one after another.
StationWindow::~StationWindow() {
    for (UnitTile* tile : FTiles)
        tile->Run().Kill();
}

// Rebuilds the list from scratch. The ticked device paths are gathered before the clear and looked
// up again as the new rows are made, so a tick survives unless its device is no longer listed.
void StationWindow::RefreshPorts() {
    QStringList checked;
    for (int i = 0; i < FPorts->count(); ++i)
        if (FPorts->item(i)->checkState() == Qt::Checked)
            checked << FPorts->item(i)->data(Qt::UserRole).toString();
    FPorts->clear();
    const PortInventory inventory;
    QStringList listed;
    // The first row for a device path wins and later ones are dropped. A device found as COM1
    // therefore keeps that text when the inventory names the same path again. Giving the item
    // FPorts as its parent also appends it to the list.
    const auto add = [this, &checked, &listed](const QString& device, const QString& text) {
        if (device.isEmpty() || listed.contains(device))
            return;
        listed << device;
        auto* item = new QListWidgetItem(text, FPorts);
        item->setData(Qt::UserRole, device);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(device) ? Qt::Checked : Qt::Unchecked);
    };
    // The ports that stand for a device that is there, then every other device found.
    for (int port = 1; port <= PortNumbers; ++port) {
        const QString device = PortInventory::PortDevice(port);
        if (QFileInfo::exists(device))
            add(device, QStringLiteral("COM%1  ").arg(port) + inventory.DeviceLine(port));
    }
    for (const SerialDeviceRecord& record : inventory.Devices())
        add(record.Device,
            record.Device + QStringLiteral("   ") + inventory.IdentityText(record.Device));
    // Devices added by hand are not tested for existence again, so their rows stay when the device
    // is unplugged.
    for (const QString& device : FAdded)
        add(device, PortInventory::DeviceText(device) + QStringLiteral("   ") +
                        inventory.IdentityText(device));
}

void StationWindow::AddDeviceClick() {
    const QString device = FDevice->text().trimmed();
    if (device.isEmpty())
        return;
    if (!QFileInfo::exists(device)) {
        FProblem->setText(QStringLiteral("No such device: ") + device);
        return;
    }
    // Makes a relative name absolute but does not resolve a symbolic link, so a link stays listed
    // under its own name.
    const QString path = QFileInfo(device).absoluteFilePath();
    if (!FAdded.contains(path))
        FAdded << path;
    // The row to tick exists only once the list has been rebuilt. If the path was listed already,
    // that row is ticked and no second one appears.
    RefreshPorts();
    for (int i = 0; i < FPorts->count(); ++i)
        if (FPorts->item(i)->data(Qt::UserRole).toString() == path)
            FPorts->item(i)->setCheckState(Qt::Checked);
    FDevice->clear();
    FProblem->clear();
}

// Returns a copy of the vector, in the order the tiles were made: a port first started later comes
// at the end, wherever its row stands. The tiles still belong to the window.
std::vector<UnitTile*> StationWindow::Tiles() const {
    return FTiles;
}

void StationWindow::ChooseImage() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Firmware image"), FImage->text(),
        QStringLiteral("Firmware images (*.h86 *.H86);;All files (*)"));
    // An empty name means the dialog was cancelled, and the earlier choice stays.
    if (!file.isEmpty())
        FImage->setText(file);
}

RunSettings StationWindow::Settings() const {
    RunSettings settings;
    settings.Program = FCliProgram;
    // The path must be absolute because UnitRun starts the process in the image's own folder. A
    // relative "fw/new.h86" would be looked for there as "fw/fw/new.h86".
    settings.Image = QFileInfo(FImage->text()).absoluteFilePath();
    settings.Baud = FRate->currentData().toInt();
    settings.Fast = FFast->isChecked();
    return settings;
}

// Returns the device's tile, making it on first use. An existing tile keeps its counts, its log
// and the port text it was made with; `portText` is then not used.
UnitTile* StationWindow::TileFor(const QString& device, const QString& portText) {
    for (UnitTile* tile : FTiles)
        if (tile->Run().Device() == device)
            return tile;
    // The run comes first because the tile holds a reference to it.
    auto* run = new UnitRun(device, this);
    auto* tile = new UnitTile(*run, portText, this);
    const int index = int(FTiles.size());
    // Fills the grid row by row: the sixth tile has index 5 and goes to row 5 / 4 = 1, column 5 %
    // 4 = 1.
    FTileGrid->addWidget(tile, index / TileColumns, index % TileColumns);
    FTiles.push_back(tile);
    connect(run, &UnitRun::Changed, this, &StationWindow::ShowCounters);
    connect(run, &UnitRun::Changed, this, &StationWindow::ShowState);
    // Settings is called at the click, so a restarted run takes the choices as they are then, not
    // those of its first start.
    connect(tile, &UnitTile::StartAgainClicked, this, [this, run] { run->Start(Settings()); });
    return tile;
}

// The settings are read once, before the loop, so the runs started by one click share them. A
// missing image ends the call before any tile is made.
void StationWindow::StartAllClick() {
    const RunSettings settings = Settings();
    if (!QFileInfo(settings.Image).isFile()) {
        FProblem->setText(QStringLiteral("Choose the image first: no such file ") + FImage->text());
        return;
    }
    bool any = false;
    for (int i = 0; i < FPorts->count(); ++i) {
        const QListWidgetItem* item = FPorts->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        any = true;
        UnitRun& run = TileFor(item->data(Qt::UserRole).toString(), item->text())->Run();
        // A ticked port that is already busy is left alone, but still counts as ticked for the
        // message below.
        if (run.RunState() != UnitRun::State::Running && run.RunState() != UnitRun::State::Stopping)
            run.Start(settings);
    }
    FProblem->setText(any ? QString() : QStringLiteral("Tick the ports of the station first"));
    ShowState();
}

// Stop acts only on runs that are Running, so a second click sends nothing more to those already
// stopping.
void StationWindow::StopAllClick() {
    for (UnitTile* tile : FTiles)
        tile->Run().Stop();
    ShowState();
}

// Adds the totals up afresh from the runs instead of counting events. Units is the number
// finished, not the number in hand: 5 complete, 1 not restored and 2 failed show as 8.
void StationWindow::ShowCounters() {
    int passed = 0;
    int notRestored = 0;
    int failed = 0;
    for (UnitTile* tile : FTiles) {
        passed += tile->Run().Passed();
        notRestored += tile->Run().NotRestored();
        failed += tile->Run().Failed();
    }
    FUnits->setText(QString::number(passed + notRestored + failed));
    FPassed->setText(QString::number(passed));
    FNotRestored->setText(QString::number(notRestored));
    FFailed->setText(QString::number(failed));
}

// Only Running counts here. Once the last running tile has been asked to stop, there is nobody
// left for Stop all to ask and the button goes grey.
void StationWindow::ShowState() {
    bool running = false;
    for (UnitTile* tile : FTiles)
        running = running || tile->Run().RunState() == UnitRun::State::Running;
    // The choices hold for every tile: changed only while none runs.
    for (QWidget* widget : std::initializer_list<QWidget*>{FImage, FRate, FFast})
        widget->setEnabled(!running);
    FStopAll->setEnabled(running);
}
