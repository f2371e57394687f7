#pragma once
// A pseudo-terminal pair for tests: the tool opens the slave by its path as it would a serial
// device; the test reads and writes the master as the unit's side of the line.
#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair(); // opens a master and unlocks its slave; check IsValid()
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsValid() const { return FMaster >= 0; }
    int MasterFd() const { return FMaster; }
    QString SlavePath() const { return FSlavePath; }

    // Writes to the master (what the unit sends).
    void Write(const QByteArray& bytes);
    // Reads what is waiting on the master, waiting up to `timeoutMs` for the first byte and then
    // for the line to go quiet for `quietMs`.
    QByteArray Read(int timeoutMs = 1000, int quietMs = 50);
    // Reads until `count` bytes have come or `timeoutMs` has passed.
    QByteArray ReadCount(int count, int timeoutMs = 2000);
    // The input speed the slave's side last set on the line (as a number, e.g. 9600), 0 unknown.
    int LineRate() const;

private:
    int FMaster = -1;
    QString FSlavePath;
};
