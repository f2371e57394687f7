// When the unit's line is pulled as a USB adapter is, and when it is plugged in again
// (--replug-after-reply, --replug-after-block, --replug-seconds). It knows nothing of the
// line itself: the line server asks it what to do and does it.
#pragma once

#include <chrono>
#include <optional>

namespace sim {

struct ReplugOptions {
    int afterReply = 0;   // after the unit's Kth reply of any kind, from 1; 0: never
    int afterBlock = 0;   // after the request that follows the Nth block received; 0: never
    double seconds = 5.0; // how long the line stays out
    bool wanted() const { return afterReply > 0 || afterBlock > 0; }
};

class ReplugPlan {
public:
    using Clock = std::chrono::steady_clock;
    enum class Step { Nothing, Unplug, PlugIn };

    explicit ReplugPlan(ReplugOptions options);

    // The unit's reply numbered reply has left the line; confirmsBlock is the count of blocks
    // received when it asks for the next block, else 0. True when it starts a pull: from now
    // on what the PC sends is lost. Each option pulls once; one that falls due while the
    // line is already going or out is spent on that absence.
    bool replied(int reply, int confirmsBlock, Clock::time_point now);
    // What the line has to do now.
    Step due(Clock::time_point now);
    void pluggedIn();
    // No new line could be made; tried again a moment later.
    void plugInFailed(Clock::time_point now);

    bool hearing() const { return phase_ == Phase::Plugged; }
    bool out() const { return phase_ == Phase::Out; }
    int replugs() const { return replugs_; }
    // The reply after which the line was last pulled.
    int pulledAfterReply() const { return pulledAfterReply_; }
    double seconds() const { return options_.seconds; }
    std::optional<Clock::time_point> nextDeadline() const;

private:
    enum class Phase { Plugged, Going, Out };

    ReplugOptions options_;
    bool replyOptionSpent_ = false;
    bool blockOptionSpent_ = false;
    Phase phase_ = Phase::Plugged;
    Clock::time_point stepAt_{};
    int replugs_ = 0;
    int pulledAfterReply_ = 0;
};

} // namespace sim
