// The login session's screen lock, as the lock watcher needs it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace asio {
class io_context;
}

namespace panelwick {

class LockSource {
public:
    // What the session reports; each is a reason to mark locked or to read again.
    enum class Event {
        locked,    // the session was told to lock its screen
        unlocked,  // the session was told to unlock it: a reason to read again, not proof
        sleeping,  // the machine is about to sleep
        awake,     // the machine has woken
        inactive,  // the session stopped being the active one on its seat
        active,    // the session became the active one again
        changed,   // something the lock state depends on changed: read again
    };

    struct Reading {
        enum class State { unlocked, locked, noSession };
        State state = State::locked;
        std::string detail{};  // noSession: why there is no session to ask
        bool operator==(const Reading&) const = default;
    };

    virtual ~LockSource() = default;
    // The lock state now: locked while the screen is locked or the session is not the
    // active one, and when the session's state cannot be read; noSession when there is no
    // login session to ask at all (no system bus, no logind, no session). One round trip
    // to the session manager, a second at most; main thread only.
    virtual Reading read() = 0;
    // From now on, hands every event to `onEvent` on the main thread. Called once.
    virtual void watch(std::function<void(Event)> onEvent) = 0;
    // Asks the session to lock its screen. True when the request was accepted; a second at
    // most; main thread only.
    virtual bool lockScreen() = 0;
};

// systemd-logind over the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket),
// its messages handled on `context`, which the main thread runs and which must outlive the
// source. The session is this process's own, else XDG_SESSION_ID's, else the user's
// display session. Signals count only when they come from logind itself.
std::unique_ptr<LockSource> makeLinuxLockSource(asio::io_context& context);

}  // namespace panelwick
