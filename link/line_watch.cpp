#include "link/line_watch.h"

#include "link/scomm2.h"

QString LineWatch::Port() const {
    return DescribePort(QStringLiteral("COM%1").arg(FLink.Serial1.Port()));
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
        if (!Gone(inUse))
            return Change::None;
        FLost = true;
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
    if (--FTicksToRetry > 0 || !TryAgain()) {
        if (FTicksToRetry <= 0)
            FTicksToRetry = RetryTicks;
        return Change::None;
    }
    FLost = false;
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

bool LineWatch::TryAgain() {
    TSerial& port = FLink.Serial1;
    port.SetPortOpen(false);
    port.SetPortOpen(true);
    return port.PortOpen() && !port.LineLost();
}
