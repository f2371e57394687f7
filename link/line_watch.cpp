#include "link/line_watch.h"

#include "link/scomm2.h"

#include <QFileInfo>
#include <QStringList>

QString LineWatch::Port() const {
    return DescribePort(QStringLiteral("COM%1").arg(FLink.Serial1.Port()));
}

QString LineWatch::Waiting() const {
    return FNotTaken.isEmpty() ? QStringLiteral("Waiting for %1 to come back...").arg(Port())
                               : FNotTaken;
}

bool LineWatch::Gone(bool inUse) const {
    TSerial& port = FLink.Serial1;
    if (port.PortOpen())
        return port.LineLost();
    // A device that was open and is not there when the engine opens it again (at a new rate)
    // has gone with its adapter; another device that was never there is a port that failed.
    return inUse && port.ErrorCode() == IE_BADID &&
           CommLayer::DevicePath(QStringLiteral("COM%1").arg(port.Port())) ==
               port.Comm().LastOpenedPath();
}

LineWatch::Change LineWatch::Poll(bool inUse) {
    if (!FLost) {
        if (!Gone(inUse)) {
            NoteAdapter();
            return Change::None;
        }
        FLost = true;
        FNotTaken.clear();
        FRefused.clear();
        // The reason of this loss, decided when it happened; a port that could not be opened
        // again lost its device (the only failure Gone() counts).
        TSerial& port = FLink.Serial1;
        FReason = port.PortOpen() ? port.Comm().LineLossReason(port.DeviceId()) : QString();
        if (FReason.isEmpty())
            FReason = LineLossText(LineLoss::DeviceGone);
        FTicksToRetry = RetryTicks;
        if (FLink.CaptureEnabled)
            FLink.WriteCapture((Port() + QStringLiteral(": ") + FReason).toLocal8Bit(), "[lost]");
        return Change::Lost;
    }
    if (!FRefused.isEmpty() &&
        QFileInfo(CommLayer::DevicePath(QStringLiteral("COM%1").arg(FLink.Serial1.Port())))
                .canonicalFilePath() != FRefused.section(QLatin1Char('\n'), 0, 0)) {
        // Gone, or another device under the name: looked at again at the next try. Seen at
        // every tick, so that a quick unplug and plug is not missed.
        FRefused.clear();
    }
    if (--FTicksToRetry > 0 || !TryAgain()) {
        if (FTicksToRetry <= 0)
            FTicksToRetry = RetryTicks;
        return Change::None;
    }
    FLost = false;
    FNotTaken.clear();
    // Whatever the old line left, or the new one brought before the unit was asked anything,
    // is no reply.
    FLink.Serial1.FlushRx();
    FLink.ReplyBuffer.clear();
    if (FLink.CaptureEnabled)
        FLink.WriteCapture(
            (Port() + QStringLiteral(" at %1 baud").arg(FLink.Serial1.Baudrate())).toLocal8Bit(),
            "[back]");
    return Change::Back;
}

void LineWatch::NoteAdapter() {
    TSerial& port = FLink.Serial1;
    if (!port.PortOpen() || port.Comm().LastOpenedPath() == FAdapterPath)
        return;
    FAdapterPath = port.Comm().LastOpenedPath();
    FLink.Ports.Refresh();
    const SerialDeviceRecord* record = FLink.Ports.Find(FAdapterPath);
    FAdapter = record ? *record : SerialDeviceRecord{};
    FAdapterKnown = !FAdapter.SerialNumber.isEmpty() || FAdapter.HasUsbIds;
}

bool LineWatch::OtherAdapter(const QString& path) {
    if (!FAdapterKnown || path != FAdapterPath)
        return false;
    FLink.Ports.Refresh();
    const SerialDeviceRecord* now = FLink.Ports.Find(path);
    return !now || now->SerialNumber != FAdapter.SerialNumber ||
           now->HasUsbIds != FAdapter.HasUsbIds || now->VendorId != FAdapter.VendorId ||
           now->ProductId != FAdapter.ProductId;
}

void LineWatch::Refuse(const QString& why) {
    TSerial& port = FLink.Serial1;
    port.SetPortOpen(false);
    FLink.ReplyBuffer.clear();
    FLost = true;
    FNotTaken = why;
    FRefused = DeviceNow(CommLayer::DevicePath(QStringLiteral("COM%1").arg(port.Port())));
    FTicksToRetry = RetryTicks;
    if (FLink.CaptureEnabled)
        FLink.WriteCapture((Port() + QStringLiteral(": ") + why).toLocal8Bit(), "[other]");
}

QString LineWatch::DeviceNow(const QString& path) {
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return {};
    FLink.Ports.Refresh();
    const SerialDeviceRecord* record = FLink.Ports.Find(path);
    if (!record)
        return device;
    return QStringList{device, record->SerialNumber, QString::number(record->VendorId),
                       QString::number(record->ProductId), QString::number(record->HasUsbIds)}
        .join(QLatin1Char('\n'));
}

bool LineWatch::TryAgain() {
    TSerial& port = FLink.Serial1;
    const QString path = CommLayer::DevicePath(QStringLiteral("COM%1").arg(port.Port()));
    if (!FRefused.isEmpty()) {
        // The device that answered as another unit is left alone while it stays.
        if (DeviceNow(path) == FRefused)
            return false;
        FRefused.clear();
    }
    port.SetPortOpen(false);
    if (QFileInfo::exists(path) && OtherAdapter(path)) {
        // Never a block into another unit: the name is another adapter's now, and that device
        // is not even opened, so that its line stays as its own program set it.
        FNotTaken = QStringLiteral("A different device is now at %1 (%2): waiting for the "
                                   "unit's own adapter...")
                        .arg(path, FLink.Ports.IdentityText(path));
        return false;
    }
    port.SetPortOpen(true);
    if (!port.PortOpen()) {
        // There, but not ours: said, so that the technician can close what holds it.
        // The system's words alone ("Inappropriate ioctl for device") would not say that the
        // name leads to something that is no line at all.
        QString reason = port.LastOsReason();
        if (port.ErrorCode() == IE_HARDWARE)
            reason = reason.isEmpty() ? QStringLiteral("not a serial device")
                                      : QStringLiteral("not a serial device: ") + reason;
        FNotTaken = port.ErrorCode() == IE_BADID
                        ? QString()
                        : QStringLiteral("%1 is there but does not open (%2). Waiting for it to "
                                         "come back...")
                              .arg(Port(), reason);
        return false;
    }
    FNotTaken.clear();
    return !port.LineLost();
}
