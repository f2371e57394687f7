// The link holder's switching and writing of the capture log "Capture.txt".
#include "link/scomm2.h"

#include <QMetaObject>

void TSerialComms::ToggleCapture() {
    if (CaptureEnabled) {
        CaptureEnabled = false;
        FCapture.Close();
        return;
    }
    // Set before the open, and taken back when it fails: a log that cannot be opened is off.
    CaptureEnabled = true;
    try {
        FCapture.Open(CaptureFileName.isEmpty() ? ProgramDir + QStringLiteral("Capture.txt")
                                                : CaptureFileName);
    } catch (const IoError&) {
        CaptureEnabled = false;
        CaptureFailed = true;
        throw;
    }
}

void TSerialComms::CloseCapture() {
    FCapture.Close();
}

void TSerialComms::WriteCapture(const QByteArray& Text, const QByteArray& Tag) {
    try {
        FCapture.Write(Text, Tag);
    } catch (const IoError& error) {
        // Capture goes off, so that later entries do not fail and report again. The report waits
        // until the caller has done its work: an error box opened here would run further timer
        // ticks in the middle of a command send or an engine step.
        CaptureEnabled = false;
        CaptureFailed = true;
        emit CaptureStateChanged();
        QMetaObject::invokeMethod(
            this, [this, message = error.Message()] { Errors.Report(message); },
            Qt::QueuedConnection);
    }
}
