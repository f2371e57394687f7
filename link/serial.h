#pragma once
// TSerial: the component that owns one COM port. It opens and closes the port with the chosen
// line settings, writes single bytes, reads received bytes and turns the driver's notifications
// into events, optionally cutting framed messages out of the byte stream.
#include "link/comm_layer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

enum eParity : uint8_t { paNone = 0, PaOdd = 1, paEven = 2, paMark = 3, paSpace = 4 };
enum eDataBits : uint8_t { d7bit = 0, d8bit = 1 };
enum eStopBits : uint8_t { st1bit = 0, st2bit = 1 };
enum eFlowControl : uint8_t { fcNone = 0, fcRTS_CTS = 1, fcDTR_DSR = 2, fcXON_XOF = 3 };
enum eOpModes : uint8_t { rxNormal = 0, rxMessage = 1 };
enum eNotifyErr : uint8_t { neDialog = 0, neEvent = 1, neNone = 2 };

class TSerial;
using TNotifyEvent = std::function<void(TSerial* Sender)>;
using TMessageEvent = std::function<void(TSerial* Sender, QByteArray RxMessage)>;

struct CommErrorEntry {
    int16_t Code;
    const char* Message;
};
inline constexpr CommErrorEntry CommErrorTable[8] = {
    {IE_BADID, "Invalid device ID"},
    {IE_BAUDRATE, "Invalid baudrate"},
    {IE_BYTESIZE, "Invalid byte size"},
    {IE_DEFAULT, "Invalid default parameters"},
    {IE_HARDWARE, "Hardware port not available"},
    {IE_MEMORY, "Failed to allocate queues"},
    {IE_NOPEN, "The device is not open"},
    {IE_OPEN, "The device is already open"},
};
// The rates the port component takes: the seven listed rates of an upload, and three more.
inline constexpr uint16_t OtherValidBaudRates[3] = {300, 600, 14400};
bool IsValidBaudRate(uint16_t value);

class TSerial : public QObject {
    Q_OBJECT
public:
    explicit TSerial(QObject* Owner = nullptr); // Create
    ~TSerial() override;                        // Destroy

    // Published properties: the getter carries the property's name, the setter Set + name.
    uint8_t Port() const { return FPort; }
    void SetPort(uint8_t value);
    uint16_t Baudrate() const { return FBaudrate; }
    void SetBaudrate(uint16_t value);
    eParity Parity() const { return FParity; }
    void SetParity(eParity value);
    eDataBits DataBits() const { return FDataBits; }
    void SetDataBits(eDataBits value);
    eStopBits StopBits() const { return FStopBits; }
    void SetStopBits(eStopBits value);
    uint16_t RxQueueSize() const { return FRxQueueSize; }
    void SetRxQueueSize(uint16_t value);
    uint16_t TxQueueSize() const { return FTxQueueSize; }
    void SetTxQueueSize(uint16_t value);
    eFlowControl FlowMode() const { return FFlowMode; }
    void SetFlowMode(eFlowControl value);
    bool CheckParity() const { return FCheckParity; }
    void SetCheckParity(bool value);
    int RxWaiting();
    int TxWaiting();
    eOpModes RxEventMode() const { return FRxEventMode; }
    void SetRxEventMode(eOpModes value) { FRxEventMode = value; }
    char MessageStartChar() const { return FMessageStartChar; }
    void SetMessageStartChar(char value) { FMessageStartChar = value; }
    char MessageEndChar() const { return FMessageEndChar; }
    void SetMessageEndChar(char value) { FMessageEndChar = value; }
    uint16_t MessageAppendCount() const { return FMessageAppendCount; }
    void SetMessageAppendCount(uint16_t value) { FMessageAppendCount = value; }
    eNotifyErr NotifyErrors() const { return FNotifyErrors; }
    void SetNotifyErrors(eNotifyErr value) { FNotifyErrors = value; }
    int ErrorCode() const { return FErrorCode; }

    // Public, unpublished: writing always goes through ReopenPort, without comparison.
    bool PortOpen() const { return FPortOpen; }
    void SetPortOpen(bool value) { ReopenPort(value); }

    void WriteByte(uint8_t value);
    void Write(const QByteArray& bytes);
    int16_t ReadText(QByteArray& Text);
    void FlushTx();
    // What was written goes to the line now, not once the event loop has run its other work.
    void PushTx() { FComm.PushComm(FDeviceId); }
    void FlushRx();

    TNotifyEvent OnRxData;
    TNotifyEvent OnTxEmpty;
    TMessageEvent OnMessage;
    TNotifyEvent OnError;

    // The error box (the old MessageDlg); tests replace it to see what would be shown.
    std::function<void(const QString&)> ErrorBox;

    // For inspection and for the words of the operating system on a failed open.
    int16_t DeviceId() const { return FDeviceId; }
    const DCB& ControlBlock() const { return FControlBlock; }
    const COMSTAT& LineStatus() const { return FLineStatus; }
    uint8_t MessageState() const { return FMessageState; }
    const QByteArray& MessageBuffer() const { return FMessageBuffer; }
    QString LastOsError() const { return FComm.LastOsError(); }
    QString LastOsReason() const { return FComm.LastOsReason(); }
    // The open port's line has gone: a read, write or resource error, or its device is no
    // longer there. False while the port is closed.
    bool LineLost() { return FPortOpen && FComm.CheckLine(FDeviceId); }
    CommLayer& Comm() { return FComm; }

    // Feeds one received character to the framing state machine (also used by tests).
    void FrameCharacter(char c);

private:
    void ReopenPort(bool DoOpen);
    void ApplyPortSettings();
    void EnableEvents();
    void ReportPortError(int Code);
    void ShowCommError(int Code);
    void ReadLineStatus();
    int ReadByte(char& c);
    void HandleCommNotify(const CommNotifyEvent& message);
    void Deliver();
    bool event(QEvent* e) override; // the notification window

    CommLayer FComm;
    uint8_t FPort = 1;
    uint16_t FBaudrate = 9600;
    eParity FParity = paNone;
    eDataBits FDataBits = d7bit;
    eStopBits FStopBits = st1bit;
    bool FPortOpen = false;
    uint16_t FRxQueueSize = 1024;
    uint16_t FTxQueueSize = 1024;
    eFlowControl FFlowMode = fcNone;
    bool FCheckParity = true;
    eOpModes FRxEventMode = rxNormal;
    char FMessageStartChar = 2;
    char FMessageEndChar = 3;
    uint16_t FMessageAppendCount = 0;
    eNotifyErr FNotifyErrors = neDialog;
    int16_t FErrorCode = 0;
    int16_t FDeviceId = 0;
    DCB FControlBlock;
    COMSTAT FLineStatus;
    uint8_t FMessageState = 0;
    uint16_t FAppendRemaining = 0;
    QByteArray FMessageBuffer;
};
