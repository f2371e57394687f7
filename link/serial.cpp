/*
 * Keeps a port's settings and puts changes into effect by closing and reopening the device. A
 * setter stores its value and passes the current open state to ReopenPort, so a closed port stays
 * closed and uses the value at its next opening. ReopenPort opens the device, then has
 * ApplyPortSettings fill and send the control block and EnableEvents ask for notifications.
 * Failures of opening and of sending the settings go to ReportPortError, while reads, writes and
 * flushes call the driver directly with FDeviceId.
 */
#include "link/serial.h"

#include "link/listed_rates.h"
#include "link/short_string.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <iterator>

namespace {
constexpr uint8_t ByteSizes[] = {7, 8};            // by eDataBits
constexpr uint8_t ParityCodes[] = {0, 1, 2, 3, 4}; // by eParity
constexpr uint8_t StopBitCodes[] = {0, 2}; // by eStopBits; 1 (one and a half) is not offered
constexpr uint16_t FlowFlags[] = {
    fBinary,                           // fcNone
    fBinary | fOutxCtsFlow | fRtsflow, // fcRTS_CTS
    fBinary | fOutxDsrFlow | fDtrflow, // fcDTR_DSR
    fBinary | fOutX | fInX,            // fcXON_XOF
};
constexpr uint16_t HandshakeTimeout = 10000; // ms, for RTS/CTS
} // namespace

TSerial::TSerial(QObject* Owner)
    : QObject(Owner), ErrorBox([](const QString& text) {
          QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Error"), text);
      }) {}

TSerial::~TSerial() {
    ReopenPort(false);
}

void TSerial::SetPort(uint8_t value) {
    if (value == FPort)
        return;
    FPort = value;
    ReopenPort(FPortOpen);
}

bool IsValidBaudRate(uint16_t value) {
    for (const ListedRate& listed : ListedRates)
        if (listed.Rate == value)
            return true;
    return std::find(std::begin(OtherValidBaudRates), std::end(OtherValidBaudRates), value) !=
           std::end(OtherValidBaudRates);
}

void TSerial::SetBaudrate(uint16_t value) {
    if (!IsValidBaudRate(value)) {
        if (ErrorBox)
            ErrorBox(QStringLiteral("Baudrate is not valid"));
        return;
    }
    if (value == FBaudrate)
        return;
    // Stored before the reopening, which reads it: going from 9600 to 19200 on an open port closes
    // the device and opens it again at 19200. If that opening fails, the new rate stays and the
    // port is left closed.
    FBaudrate = value;
    ReopenPort(FPortOpen);
}

void TSerial::SetParity(eParity value) {
    if (value == FParity)
        return;
    FParity = value;
    ReopenPort(FPortOpen);
}

void TSerial::SetDataBits(eDataBits value) {
    if (value == FDataBits)
        return;
    FDataBits = value;
    ReopenPort(FPortOpen);
}

void TSerial::SetStopBits(eStopBits value) {
    if (value == FStopBits)
        return;
    FStopBits = value;
    ReopenPort(FPortOpen);
}

void TSerial::SetRxQueueSize(uint16_t value) {
    // Equal sizes are not filtered out, so on an open port even an unchanged value reopens the
    // device and drops what is queued.
    FRxQueueSize = value;
    ReopenPort(FPortOpen);
}

void TSerial::SetTxQueueSize(uint16_t value) {
    FTxQueueSize = value;
    ReopenPort(FPortOpen);
}

void TSerial::SetFlowMode(eFlowControl value) {
    if (value == FFlowMode)
        return;
    FFlowMode = value;
    ReopenPort(FPortOpen);
}

void TSerial::SetCheckParity(bool value) {
    if (value == FCheckParity)
        return;
    FCheckParity = value;
    ReopenPort(FPortOpen);
}

int TSerial::RxWaiting() {
    ReadLineStatus();
    return FLineStatus.cbInQue;
}

int TSerial::TxWaiting() {
    ReadLineStatus();
    return FLineStatus.cbOutQue;
}

// DoOpen is a copy, so a setter can pass FPortOpen itself: clearing the member on closing does not
// lose the wish to open again.
void TSerial::ReopenPort(bool DoOpen) {
    if (FPortOpen) {
        FComm.FlushComm(FDeviceId, 0);
        FComm.FlushComm(FDeviceId, 1);
        FComm.EnableCommNotification(FDeviceId, nullptr, 0, 0);
        FComm.CloseComm(FDeviceId);
        FPortOpen = false;
    }
    if (DoOpen) {
        const int result =
            FComm.OpenComm(QStringLiteral("COM%1").arg(FPort), FRxQueueSize, FTxQueueSize);
        if (result < 0) {
            ReportPortError(result);
        } else {
            FDeviceId = static_cast<int16_t>(result);
            FControlBlock.Id = static_cast<uint8_t>(result & 0xFF);
            FControlBlock.XonLim = FRxQueueSize / 3;
            FControlBlock.XoffLim = FTxQueueSize / 3;
            // Set before the settings are applied, because ApplyPortSettings sends the control
            // block to the driver only while this is true.
            FPortOpen = true;
            ApplyPortSettings();
            EnableEvents();
        }
    }
    ReadLineStatus();
}

void TSerial::ApplyPortSettings() {
    DCB& dcb = FControlBlock;
    dcb.BaudRate = FBaudrate;
    // Enum values index the tables, so both must keep the same order: d8bit is 1 and gives byte
    // size 8, st2bit is 1 and gives code 2.
    dcb.ByteSize = ByteSizes[FDataBits];
    dcb.Parity = ParityCodes[FParity];
    dcb.StopBits = StopBitCodes[FStopBits];
    dcb.RlsTimeout = 0;
    dcb.CtsTimeout = FFlowMode == fcRTS_CTS ? HandshakeTimeout : 0;
    dcb.DsrTimeout = FFlowMode == fcRTS_CTS ? HandshakeTimeout : 0;
    dcb.Flags = FlowFlags[FFlowMode];
    if (FCheckParity)
        dcb.Flags |= fParity;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.PeChar = '?';
    dcb.TxDelay = 0;
    if (FPortOpen) {
        FErrorCode = static_cast<int16_t>(FComm.SetCommState(dcb));
        if (FErrorCode < 0)
            ReportPortError(FErrorCode);
    }
}

void TSerial::EnableEvents() {
    FComm.SetCommEventMask(FDeviceId, EV_RXCHAR | EV_TXEMPTY);
    FComm.EnableCommNotification(FDeviceId, this, -1, -1);
}

void TSerial::ReportPortError(int Code) {
    // Stored before the box or event, so that an OnError handler finds the code in ErrorCode().
    FErrorCode = static_cast<int16_t>(Code);
    switch (FNotifyErrors) {
    case neDialog:
        ShowCommError(Code);
        break;
    case neEvent:
        if (OnError)
            OnError(this);
        break;
    case neNone:
        break;
    }
}

void TSerial::ShowCommError(int Code) {
    for (const CommErrorEntry& entry : CommErrorTable) {
        if (entry.Code == Code && ErrorBox)
            ErrorBox(QString::fromLatin1(entry.Message));
    }
}

void TSerial::ReadLineStatus() {
    FComm.GetCommError(FDeviceId, &FLineStatus);
}

void TSerial::WriteByte(uint8_t value) {
    const char buffer = static_cast<char>(value);
    FComm.WriteComm(FDeviceId, &buffer, 1);
}

void TSerial::Write(const QByteArray& bytes) {
    FComm.WriteComm(FDeviceId, bytes.constData(), int(bytes.size()));
}

int16_t TSerial::ReadText(QByteArray& Text) {
    char buffer[256];
    // One byte of the buffer is kept for the terminating zero.
    const int count = FComm.ReadComm(FDeviceId, buffer, 255);
    if (count > 0) {
        buffer[count] = 0;
        // A zero byte among the data ends the text there.
        Text = ShortString::Cut(QByteArray(buffer));
    }
    // This is the count read, not the text's length: for the five bytes A, B, 0, C, D it returns 5
    // while Text holds AB. At zero or below, Text is left as it was.
    return static_cast<int16_t>(count);
}

void TSerial::FlushTx() {
    FComm.FlushComm(FDeviceId, 0);
}

void TSerial::FlushRx() {
    FComm.FlushComm(FDeviceId, 1);
}
