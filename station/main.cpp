// transceiver-station: many units at once at a production bench, one tile a port, each tile
// its own transceiver-upload-cli.
#include "station/station_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Transceiver Station"));
    StationWindow window;
    window.show();
    return QApplication::exec();
}
