#pragma once
// Whether the unit on the line already holds this image, by its upload history: a run of an
// upload of the same image (by its SHA-256) into the unit of this factory serial that ended
// complete, the version it reported after being the one the unit reports now.
#include <QString>
#include <optional>

struct DoneUpload {
    qint64 Row = -1;
    QString Started; // UTC, ISO 8601
    QString Server;  // the line's server the row was found on (masked); empty: the station's file
};

class HistoryRows;
class ServerUrl;

// Nothing when the unit is not known to hold it, or the history cannot be read.
std::optional<DoneUpload> FindDoneUpload(const HistoryRows& history, const QString& serial,
                                         const QString& image, const QString& versionNow);
// In the station's own file first; then, when a line of stations shares its history on
// `server`, there too: the unit may have been done at another station of the line. A server
// that cannot be reached leaves the station's own answer.
std::optional<DoneUpload> FindDoneUpload(const QString& historyPath, const ServerUrl* server,
                                         const QString& serial, const QString& image,
                                         const QString& versionNow);

// Asks the unit at `address` for its factory serial ("EID?S") outside the engine, which is
// stopped once the unit has been found; waits up to `ms` for the reply. Empty when it gives none
// (a unit that keeps it for factory mode): such a unit is never taken to be done.
class TSerialComms;
QString AskFactorySerial(TSerialComms& link, const QByteArray& address, int ms);
