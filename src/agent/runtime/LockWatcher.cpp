/*
 * Turns the lock source's events and readings into one locked flag. Events that mean locked set it
 * at once, the others cause a fresh reading, and both ways end in set(), which calls onChange only
 * when the flag differs.
 */
#include "agent/runtime/LockWatcher.hpp"

namespace panelwick {

LockWatcher::LockWatcher(LockSource& source) : source_(source), self_(std::make_shared<LockWatcher*>(this)) {}

void LockWatcher::start() {
    locked_ = readLocked();
    source_.watch([weak = std::weak_ptr<LockWatcher*>(self_)](LockSource::Event event) {
        // The source may still hold this callback after the watcher is gone; lock() then gives
        // null and the event is dropped.
        auto self = weak.lock();
        if (!self) return;
        LockWatcher& watcher = **self;
        switch (event) {
            case LockSource::Event::locked:
            case LockSource::Event::sleeping:
            case LockSource::Event::inactive:
                watcher.markLocked();
                break;
            // An unlock notice is only a reason to look: the session says whether it holds.
            case LockSource::Event::unlocked:
            case LockSource::Event::awake:
            case LockSource::Event::active:
            case LockSource::Event::changed:
                watcher.reread();
                break;
        }
    });
}

void LockWatcher::markLocked() { set(true); }

void LockWatcher::reread() { set(readLocked()); }

bool LockWatcher::readLocked() {
    const auto reading = source_.read();
    switch (reading.state) {
        case LockSource::Reading::State::unlocked: return false;
        case LockSource::Reading::State::locked: return true;
        case LockSource::Reading::State::noSession:
            // Noted once in the watcher's lifetime, however often the session is read again.
            if (!notedNoSession_) {
                notedNoSession_ = true;
                if (note) note("Screen lock: " + reading.detail + "; the screen counts as unlocked");
            }
            return false;
    }
    // A state outside the three cases counts as locked.
    return true;
}

void LockWatcher::set(bool locked) {
    if (locked == locked_) return;
    locked_ = locked;
    if (onChange) onChange();
}

}  // namespace panelwick
