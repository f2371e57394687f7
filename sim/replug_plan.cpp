#include "replug_plan.h"

#include <algorithm>

namespace sim {

namespace {

using namespace std::chrono_literals;

// The line stays open this long after the reply, so that the PC has taken the reply before its
// port fails, as a PC has when an adapter is pulled right after a reply came in. Nothing the
// PC sends in that moment reaches the unit.
constexpr auto kTakeReplyTime = 200ms;
constexpr auto kPlugInRetry = 1000ms;

} // namespace

ReplugPlan::ReplugPlan(ReplugOptions options) : options_(options) {}

bool ReplugPlan::replied(int reply, int confirmsBlock, Clock::time_point now) {
    bool due = false;
    if (!replyOptionSpent_ && options_.afterReply > 0 && reply >= options_.afterReply) {
        replyOptionSpent_ = true;
        due = true;
    }
    if (!blockOptionSpent_ && options_.afterBlock > 0 && confirmsBlock >= options_.afterBlock) {
        blockOptionSpent_ = true;
        due = true;
    }
    if (!due || phase_ != Phase::Plugged) {
        return false;
    }
    phase_ = Phase::Going;
    stepAt_ = now + kTakeReplyTime;
    pulledAfterReply_ = reply;
    return true;
}

ReplugPlan::Step ReplugPlan::due(Clock::time_point now) {
    if (phase_ == Phase::Plugged || now < stepAt_) {
        return Step::Nothing;
    }
    if (phase_ == Phase::Going) {
        phase_ = Phase::Out;
        const auto absence = std::chrono::duration<double>(std::max(0.0, options_.seconds));
        stepAt_ = now + std::chrono::duration_cast<Clock::duration>(absence);
        return Step::Unplug;
    }
    return Step::PlugIn;
}

void ReplugPlan::pluggedIn() {
    if (phase_ == Phase::Out) {
        phase_ = Phase::Plugged;
        ++replugs_;
    }
}

void ReplugPlan::plugInFailed(Clock::time_point now) {
    stepAt_ = now + kPlugInRetry;
}

std::optional<ReplugPlan::Clock::time_point> ReplugPlan::nextDeadline() const {
    if (phase_ == Phase::Plugged) {
        return std::nullopt;
    }
    return stepAt_;
}

} // namespace sim
