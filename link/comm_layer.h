#pragma once
// The serial functions the port component is written against, with the results and error codes
// of the old communications driver, provided on top of QSerialPort. One CommLayer holds the
// devices it opened; identifiers are small non-negative numbers, errors negative codes.
#include <QEvent>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>

class DeviceLock;
class QSerialPort;

// Error codes of OpenComm / SetCommState.
inline constexpr int IE_BADID = -1;
inline constexpr int IE_OPEN = -2;
inline constexpr int IE_NOPEN = -3;
inline constexpr int IE_MEMORY = -4;
inline constexpr int IE_DEFAULT = -5;
inline constexpr int IE_HARDWARE = -10;
inline constexpr int IE_BYTESIZE = -11;
inline constexpr int IE_BAUDRATE = -12;

// Event bits and the notification kind.
inline constexpr uint16_t EV_RXCHAR = 1;
inline constexpr uint16_t EV_TXEMPTY = 4;
inline constexpr int CN_EVENT = 4;

// Error word of GetCommError: the line was lost (the device went away or failed).
inline constexpr int CE_IOE = 0x0400;

// Flag bits of the control block's flag word.
inline constexpr uint16_t fBinary = 0x0001;
inline constexpr uint16_t fParity = 0x0004;
inline constexpr uint16_t fOutxCtsFlow = 0x0008;
inline constexpr uint16_t fOutxDsrFlow = 0x0010;
inline constexpr uint16_t fOutX = 0x0100;
inline constexpr uint16_t fInX = 0x0200;
inline constexpr uint16_t fDtrflow = 0x2000;
inline constexpr uint16_t fRtsflow = 0x4000;

// Line settings handed to SetCommState.
struct DCB {
    uint8_t Id = 0;
    uint16_t BaudRate = 0;
    uint8_t ByteSize = 0;
    uint8_t Parity = 0;
    uint8_t StopBits = 0;
    uint16_t RlsTimeout = 0;
    uint16_t CtsTimeout = 0;
    uint16_t DsrTimeout = 0;
    uint16_t Flags = 0;
    char XonChar = 0;
    char XoffChar = 0;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    char PeChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    uint16_t TxDelay = 0;
};

// Line status and queue fill levels from GetCommError.
struct COMSTAT {
    uint8_t Status = 0;
    uint16_t cbInQue = 0;
    uint16_t cbOutQue = 0;
};

// Posted to the notification window: the device and the kind of notification.
class CommNotifyEvent : public QEvent {
public:
    static QEvent::Type EventType();
    CommNotifyEvent(int deviceId, int kind) : QEvent(EventType()), DeviceId(deviceId), Kind(kind) {}
    int DeviceId;
    int Kind;
};

// How a line was lost, and its words for a technician: its device gone (the name is no longer
// there, as when a USB adapter is pulled), the line hung up by the system while the device is
// still there, or a read or write refused, with the system's own error from that call.
enum class LineLoss { DeviceGone, HungUp, ReadFailed, WriteFailed };
QString LineLossText(LineLoss loss, const QString& systemError = {});

class CommLayer : public QObject {
    Q_OBJECT
public:
    explicit CommLayer(QObject* parent = nullptr);
    ~CommLayer() override;

    // "COM<n>": on Windows the COM port itself; elsewhere the device named by the environment
    // variable UPLOAD_COM<n>, else /dev/ttyS<n-1>. Any other name is taken as a device path.
    static QString DevicePath(const QString& name);

    // A new identifier (0..255, never one in use), or IE_BADID, IE_OPEN or IE_HARDWARE.
    int OpenComm(const QString& name, uint16_t rxQueueSize, uint16_t txQueueSize);
    // Applies the settings to the open device whose identifier has the low 8 bits dcb.Id: 0, or
    // the first failure (IE_BAUDRATE, IE_BYTESIZE, IE_DEFAULT; IE_NOPEN for no such device).
    int SetCommState(const DCB& dcb);
    int CloseComm(int id);            // pending output is discarded
    int FlushComm(int id, int queue); // 0 transmit, 1 receive
    // Bytes read (0 when none are waiting), or -1 for a lost line or a device that is not open.
    int ReadComm(int id, char* buffer, int count);
    // Bytes queued; what does not fit in the transmit queue is lost. -1 when not writable.
    int WriteComm(int id, const char* buffer, int count);
    // Hands the queued bytes to the system now, without blocking, rather than when the event
    // loop next runs.
    void PushComm(int id);
    // Fills the queue counts (zero for a device that is not open); returns CE_IOE for a lost
    // line, else 0.
    int GetCommError(int id, COMSTAT* status);
    bool SetCommEventMask(int id, uint16_t mask);     // also forgets events recorded so far
    uint16_t GetCommEventMask(int id, uint16_t mask); // read and clear
    // With a window: a CommNotifyEvent(id, CN_EVENT) goes to it whenever a recorded event
    // occurs, one until the events are read: sent at once from the event loop, posted when the
    // event comes inside a call of the caller (a write that ends in PushComm) (the thresholds
    // are not used). With nullptr: notifications stop.
    bool EnableCommNotification(int id, QObject* window, int rxThreshold, int txThreshold);

    // The operating system's words for the last failure of OpenComm or SetCommState, or for a
    // line that was lost (for example that the user needs access to the device); emptied by a
    // successful open.
    QString LastOsError() const { return FLastOsError; }
    // The system's own reason alone, without the device or advice: why the last open failed, or
    // why the line was lost (for example "Input/output error").
    QString LastOsReason() const { return FLastOsReason; }
    // Looks whether the device of an open line is still there; a device whose name has gone (a
    // pulled USB adapter) loses its line here. Returns true when the line is lost.
    bool CheckLine(int id);
    // Why the line of the device was lost, decided when it was lost; empty while it is not.
    QString LineLossReason(int id) const;
    // The device of the last open that succeeded.
    QString LastOpenedPath() const { return FLastOpenedPath; }
    // The device opened last stays locked against other programs while it is closed and opened
    // again (a new rate, a lost line tried again), until another device is opened, this is
    // called, or the layer goes.
    void ReleaseDevice();

private:
    struct Device;
    Device* Find(int id) const;
    int FreeId() const;
    void Connect(Device& device);
    enum class Delivery { AtOnce, Posted };
    void Record(Device& device, uint16_t event, Delivery delivery);
    void LoseLine(Device& device, LineLoss loss, const QString& systemError = {});
    std::unique_ptr<Device> TakeParked(const QString& path);
    void ClosePark();

    // Declared first, so that it goes last, after every port of the device has closed.
    std::unique_ptr<DeviceLock> FLock;
    std::map<int, std::unique_ptr<Device>> FDevices;
    // Closed by its identifier, still open on the system until the event loop runs.
    std::unique_ptr<Device> FParked;
    bool FInCall = false; // within a write or a flush of the caller
    int FNextId = 0;
    QString FLastOsError;
    QString FLastOsReason;
    QString FLastOpenedPath;
};

// A port as a technician is shown it: the name asked for, with the device it stands for when
// that is another name ("COM1 (/dev/ttyUSB0)").
QString DescribePort(const QString& name);

// Why a device could not be opened, in words for a technician: the operating system's reason and
// what to do about it. `name` is the name asked for ("COM1"), `path` the device it stands for.
QString DescribeOpenFailure(const QString& name, const QString& path, int code,
                            const QString& osReason);
