#pragma once
// transceiver-station: the image, rate and download mode chosen once, a port list of the
// serial devices found (named by what the system knows of them, as in the comms dialog), and a
// tile for each chosen port, each running its own transceiver-upload-cli --json --repeat; big
// counters for the whole station, Start all and Stop all.
#include "station/unit_run.h"

#include <QMainWindow>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class UnitTile;

class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    // `cliProgram`: the terminal front end the tiles run; empty: the one beside this program.
    explicit StationWindow(const QString& cliProgram = QString(), QWidget* parent = nullptr);
    ~StationWindow() override;

    // Reads the system's serial devices and the ports 1 to 8 again into the port list.
    void RefreshPorts();
    // The tiles, in the order of the port list.
    std::vector<UnitTile*> Tiles() const;

    void StartAllClick();
    void StopAllClick();
    // Adds the device of the path typed beside the list (any name of it, such as a link in
    // /dev/serial/by-id), ticked.
    void AddDeviceClick();

protected:
    // Refused while a unit is in hand: its front end would be ended in the middle of its upload.
    void closeEvent(QCloseEvent* event) override;

private:
    void ChooseImage();
    RunSettings Settings() const;
    UnitTile* TileFor(const QString& device, const QString& portText);
    void ShowCounters();
    void ShowState();

    QString FCliProgram;
    QLineEdit* FImage;
    QComboBox* FRate;
    QCheckBox* FFast;
    QListWidget* FPorts;
    QLineEdit* FDevice;
    QStringList FAdded; // devices added by path, kept when the list is read again
    QPushButton* FStartAll;
    QPushButton* FStopAll;
    QLabel* FProblem;
    QLabel* FUnits;
    QLabel* FPassed;
    QLabel* FNotRestored;
    QLabel* FFailed;
    QGridLayout* FTileGrid;
    std::vector<UnitTile*> FTiles;
};
