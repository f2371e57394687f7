/*
 * Looks for a finished upload of the same image into the same unit, and asks the unit for the
 * serial that this search needs. AskFactorySerial returns an empty string when no reply comes, and
 * both searches answer an empty serial with nothing. The search by path runs the other one on the
 * station's file and, if that finds no row, on the server.
 */
#include "app/cli/done_units.h"

#include "app/history/file_sha256.h"
#include "app/history/server_history.h"
#include "app/history/upload_history.h"
#include "link/scomm2.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

using C = HistoryColumn;

std::optional<DoneUpload> FindDoneUpload(const HistoryRows& history, const QString& serial,
                                         const QString& image, const QString& versionNow) {
    if (serial.isEmpty() || versionNow.isEmpty() || !history.IsOpen())
        return std::nullopt;
    const QString sha = FileSha256(image);
    // An empty hash must not reach the comparison, where it would match rows that have none.
    if (sha.isEmpty())
        return std::nullopt;
    HistoryFilter filter;
    filter.Unit = serial;
    for (const RunRecord& row : history.Select(filter)) {
        const QString ending = row[C::Ending].toString();
        // The serial is compared again because the filter's unit may also be a CID. An upload
        // whose settings were not restored counts too, as the image itself went in.
        if (row[C::Kind].toString() == QLatin1String("upload") &&
            row[C::UnitSerial].toString() == serial && row[C::ImageSha256].toString() == sha &&
            row[C::VersionAfter].toString().trimmed() == versionNow.trimmed() &&
            (ending == QLatin1String("Complete") || ending == QLatin1String("CompleteNotRestored")))
            return DoneUpload{row.Id(), row[C::Started].toString(), QString()};
    }
    return std::nullopt;
}

std::optional<DoneUpload> FindDoneUpload(const QString& historyPath, const ServerUrl* server,
                                         const QString& serial, const QString& image,
                                         const QString& versionNow) {
    if (serial.isEmpty() || versionNow.isEmpty())
        return std::nullopt;
    if (QFileInfo::exists(historyPath)) {
        const UploadHistory own(historyPath, true);
        if (std::optional<DoneUpload> done = FindDoneUpload(own, serial, image, versionNow))
            return done;
    }
    if (!server)
        return std::nullopt;
    const ServerHistory line(*server);
    std::optional<DoneUpload> done = FindDoneUpload(line, serial, image, versionNow);
    if (done)
        done->Server = line.Where();
    return done;
}

// Looks at the reply buffer every 10 ms from a nested event loop, so other events still run during
// the wait.
QString AskFactorySerial(TSerialComms& link, const QByteArray& address, int ms) {
    // The line end is required, so a serial that has only partly arrived is not taken.
    static const QRegularExpression reply(QStringLiteral("/EID=([^\\r\\n]*)\\r?\\n"));
    link.SendDeviceMessage(address, "EID?S", true);
    QString serial;
    QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        const QRegularExpressionMatch match = reply.match(QString::fromLatin1(link.ReplyBuffer));
        if (match.hasMatch())
            serial = match.captured(1).trimmed();
        if (match.hasMatch() || deadline.hasExpired())
            loop.quit();
    });
    look.start(10);
    loop.exec();
    // Emptied so that this reply is not mistaken for the answer to a later message.
    link.ReplyBuffer.clear();
    return serial;
}
