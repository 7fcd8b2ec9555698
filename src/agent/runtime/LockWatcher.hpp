// Whether the computer counts as locked right now: screen locked, asleep, or this login
// session not the active one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/LockSource.hpp"

namespace panelwick {

class LockWatcher {
public:
    explicit LockWatcher(LockSource& source);
    LockWatcher(const LockWatcher&) = delete;
    LockWatcher& operator=(const LockWatcher&) = delete;

    // Called after isLocked() has changed, once per real change.
    std::function<void()> onChange;
    // One line for the agent log.
    std::function<void(const std::string&)> note;

    // True from construction until start() has read the session.
    bool isLocked() const { return locked_; }

    // Reads the session once (without calling onChange), then follows the source's events.
    // Called once, after onChange is set.
    void start();

private:
    void markLocked();
    void reread();
    bool readLocked();
    void set(bool locked);

    LockSource& source_;
    bool locked_ = true;
    bool notedNoSession_ = false;
    // The source's callback holds the watcher through this, weakly.
    std::shared_ptr<LockWatcher*> self_;
};

}  // namespace panelwick
