#pragma once
// When the line comes back before the unit's reset, the unit is asked who it is before anything
// else goes to it: its CID and factory serial, as its backup read them. Another unit that now
// stands at the name (adapters that came back under each other's names) must get none of this
// unit's commands, blocks or settings.
#include "app/unit_identity.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class UnitAnswerCheck {
public:
    enum class Verdict {
        Asking,     // a question is out, or about to go
        Same,       // the unit answered as the one that was read, or could not be told apart
        Other,      // another unit answered
        InDownload, // a boot loader answered: the unit cannot be asked in its download
    };

    // Sends one command to the unit (its address envelope and CR added).
    std::function<void(const QByteArray& command)> Send;

    // Starts asking for the parts of `expected` that are set. `downloadLikely`: the unit may
    // have entered its flash download meanwhile ("CCC=" went before the loss), so a boot
    // loader's answer is the unit's own; otherwise the unit runs its firmware and a boot loader
    // that answers is another unit.
    void Start(const UnitIdentity& expected, bool downloadLikely);
    bool Active() const { return FActive; }
    // The line went again: whatever was asked is let go.
    void Stop() { FActive = false; }
    // One tick: looks for the answer in `replies` (emptied once one is taken) and sends the
    // next question. A question goes out at most Tries times, each awaited `replyTicks` ticks.
    Verdict Tick(QByteArray& replies, int16_t replyTicks);

    const UnitIdentity& Expected() const { return FExpected; }
    const UnitIdentity& Found() const { return FFound; }
    bool BootLoaderAnswered() const { return FBootLoader; }
    // "A different unit answers at PATH (CID ..., serial ...): waiting for unit CID ...,
    // serial ..."
    QString OtherUnitText(const QString& path) const;

    static constexpr int Tries = 3;

private:
    // The question now asked: 0 "CID?", 1 "EID?S", 2 all asked.
    bool Wanted(int part) const;
    void AskNext();
    Verdict Decide();

    UnitIdentity FExpected;
    UnitIdentity FFound;
    bool FDownloadLikely = false;
    bool FActive = false;
    bool FBootLoader = false;
    bool FCidAnswered = false;
    bool FSerialAnswered = false;
    int FPart = 0;
    int FTries = 0;
    int FTicks = 0;
};
