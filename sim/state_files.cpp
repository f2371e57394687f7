/*
 * Passes work to one background thread through two single slots, state_ and flash_, guarded by
 * mutex_. The worker empties both slots at once and writes with the lock released, so a submit
 * waits for a move and not for the disk. changed_ signals in both directions: new work to the
 * worker, finished work to flush().
 */
#include "state_files.h"

#include "atomic_file.h"
#include "state_json.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace sim {

StateFiles::StateFiles(std::string statePath, std::string flashPath)
    : statePath_(std::move(statePath)), flashPath_(std::move(flashPath)) {
    // With both paths empty no thread starts, and flush() then returns at once because thread_ is
    // not joinable.
    if (wantsState() || wantsFlash()) {
        thread_ = std::thread([this] { work(); });
    }
}

StateFiles::~StateFiles() {
    {
        // Set under the lock, so that the worker cannot test its condition, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StateFiles::submitState(UnitSnapshot snapshot) {
    if (!wantsState()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        state_ = std::move(snapshot);
    }
    changed_.notify_all();
}

void StateFiles::submitFlash(std::vector<std::uint8_t> flash) {
    if (!wantsFlash()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        flash_ = std::move(flash);
    }
    changed_.notify_all();
}

void StateFiles::flush() {
    std::unique_lock lock(mutex_);
    // Empty slots are not enough: the worker empties them before it writes, and busy_ covers that
    // time.
    changed_.wait(lock, [this] { return !thread_.joinable() || (!busy_ && !state_ && !flash_); });
}

// Says once that a file cannot be written, and again only after it could be in between, so
// that a full disk does not fill the terminal.
void StateFiles::report(bool written, const std::string& path, bool& failed) {
    // errno must still be the one the write left, so nothing may come between the two.
    if (!written && !failed) {
        std::fprintf(stderr, "transceiver-sim: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
    }
    failed = !written;
}

void StateFiles::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || state_ || flash_; });
        if (!state_ && !flash_) {
            return; // stopping, and nothing left to write
        }
        auto state = std::exchange(state_, std::nullopt);
        auto flash = std::exchange(flash_, std::nullopt);
        busy_ = true;
        lock.unlock();
        if (state) {
            report(writeFileAtomically(statePath_, stateJson(*state)), statePath_, stateFailed_);
        }
        if (flash) {
            const std::string_view bytes(reinterpret_cast<const char*>(flash->data()),
                                         flash->size());
            report(writeFileAtomically(flashPath_, bytes), flashPath_, flashFailed_);
        }
        // Work submitted during the write is already in its slot, so the next wait returns at
        // once.
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace sim
