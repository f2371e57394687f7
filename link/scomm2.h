#pragma once
// TSerialComms: the communications settings dialog, and for the whole run the holder of the link
// state: the port component, the reply buffer, the capture log and the program directory.
#include "link/capture_log.h"
#include "link/error_report.h"
#include "link/line_watch.h"
#include "link/port_inventory.h"
#include "link/serial.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>

namespace Ui {
class TSerialComms;
}

// How the dialog's last attempt to open the port ended, for the front ends to read instead of
// its status line.
enum class PortOpenResult {
    None,      // no attempt yet, or one under way
    Opened,    // "Port open on ..."
    Failed,    // "Port failed to open. Select again."
    Abandoned, // a box held no whole number: reported, nothing changed
};

// Item data of CommPortBox: what its drop-down list shows of a port number (its device and
// identity), while the item's text, and so the box's, stays the number.
inline constexpr int PortTextRole = Qt::UserRole + 1;

class TSerialComms : public QDialog {
    Q_OBJECT
public:
    explicit TSerialComms(QWidget* parent = nullptr);
    ~TSerialComms() override;

    Ui::TSerialComms* ui; // the controls, by their form names (BaudRateBox, CommPortBox, ...)

    TSerial Serial1;
    LineWatch Line{*this};  // the line's loss and return
    QByteArray ReplyBuffer; // received text since it was last emptied, at most 255 characters
    QString ProgramDir;     // the program's directory, with its trailing separator
    bool CaptureEnabled = false;
    QString CaptureFileName; // the capture log; empty: "Capture.txt" in ProgramDir
    // The capture log could not be opened or written in this run (each reported once).
    bool CaptureFailed = false;
    // Told after received text has reached ReplyBuffer (the step engine's fast download).
    std::function<void()> OnReplyText;
    ErrorReport Errors; // the application's error report for file failures

    // Port-open poll state; OpenTicks is shared with the step engine's own port-open poll.
    int16_t PortOpenStep = 0;
    int16_t OpenTicks = 0;
    PortOpenResult LastOpen = PortOpenResult::None;
    QString InitialPort;
    QString InitialBaud;
    QTimer Timer1;

    // The system's serial devices, looked at again while the dialog is shown, so that an adapter
    // plugged in or pulled shows at once; a test may give a list of its own.
    PortInventory Ports;
    QTimer PortPoll;
    // Reads the device list again and shows each port's device and identity, in the drop-down
    // list and for the chosen port in the line PortIdentity.
    void ShowPortIdentities();
    // The serial adapters there are, when nothing known is behind the port Serial1 opens; for
    // the texts that report a port that failed (empty when it is a known device).
    QString PortHint();

    // Handlers.
    void FormActivate();
    void BtnOpenComPortClick();
    void ReadMessage(TSerial* Sender);
    void Timer1Timer();
    void Serial1Message(TSerial* Sender, const QByteArray& RxMessage);
    void BtnOKClick();
    void BtnAcceptClick();

    // The "Fast download" box: the unit's replies answered at once instead of at the next tick.
    // Off at each start of the program; "comms.txt" does not hold it.
    bool FastDownload() const;

    void LoadCommsChoice();
    void SaveCommsChoice();

    // Message framing.
    void SendDeviceMessage(const QByteArray& Address, const QByteArray& Command, bool WithAddress);
    void SendByte(uint8_t Value);
    // The port is open and its line there: what is sent now reaches the line.
    bool LineWritable() { return Serial1.PortOpen() && !Serial1.LineLost(); }

    // Capture log.
    void ToggleCapture();
    void CloseCapture();
    void WriteCapture(const QByteArray& Text, const QByteArray& Tag);
    CaptureLog& Capture() { return FCapture; }

    // Cancel, Escape and closing the window end the dialog with Cancel (2), not Qt's 0.
    void reject() override;

signals:
    // Capture was switched off because writing the log failed; the main window shows the state.
    void CaptureStateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Step 1 of the open poll is running; an error box it raises runs further ticks, which must
    // not start it again.
    bool FApplyingSettings = false;
    CaptureLog FCapture;
    // A "comms.txt" that holds no usable choice is reported once, not at every showing.
    QByteArray FReportedGarbage;

    void SetUpPortList();
};
