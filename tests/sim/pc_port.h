// The PC's side of the line in the simulator's tests: a serial port opened raw 8N1 at a
// rate, as the tool opens it, with reads that wait for a whole reply line.
#pragma once

#include <QByteArray>
#include <QString>

class PcPort {
public:
    explicit PcPort(QString path);
    ~PcPort();
    PcPort(const PcPort&) = delete;
    PcPort& operator=(const PcPort&) = delete;

    bool open(int rate);
    // Talks through a copy of fd, a line that is open already (such as the master of a
    // pseudo-terminal whose slave the unit serves as its device); the rate is left as it is.
    bool useOpenLine(int fd);
    void close();
    bool reopen(int rate);
    // Changes the rate of the open port, as a PC program may without closing it.
    bool setRate(int rate);
    bool isOpen() const { return fd_ >= 0; }

    // False when the port failed (its device gone, say).
    bool write(const QByteArray& bytes);
    // Sends "<" address "/" command CR and returns the reply line (see readLine).
    QByteArray command(const QByteArray& address, const QByteArray& command, int timeoutMs = 5000);
    // Everything received up to and including the next LF; on timeout whatever came.
    QByteArray readLine(int timeoutMs = 5000);
    // Everything that arrives within ms milliseconds.
    QByteArray readFor(int ms);
    // Reads until text has arrived (returned with everything before it), or timeout.
    QByteArray readUntil(const QByteArray& text, int timeoutMs = 5000);
    // Waits until the port reports that its device has gone, as it does when a USB adapter
    // is pulled: a hang-up, or a read that ends. What came before stays to be read.
    bool waitForHangUp(int timeoutMs);

private:
    void readInto(int waitMs);

    QString path_;
    int fd_ = -1;
    QByteArray pending_;
};
