// A lock source whose readings a test sets and whose events it sends by hand.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "platform/runtime/LockSource.hpp"

namespace panelwick::test {

class FakeLockSource : public LockSource {
public:
    Reading read() override {
        ++reads;
        return reading;
    }
    void watch(std::function<void(Event)> onEvent) override {
        ++watches;
        handler = std::move(onEvent);
    }
    bool lockScreen() override {
        ++lockRequests;
        return lockAccepted;
    }

    // Delivers one event, as the main loop would.
    void send(Event event) {
        if (handler) handler(event);
    }
    void setState(Reading::State state, std::string detail = {}) { reading = {.state = state, .detail = std::move(detail)}; }

    Reading reading{.state = Reading::State::unlocked};
    bool lockAccepted = true;
    std::function<void(Event)> handler;
    int reads = 0, watches = 0, lockRequests = 0;
};

}  // namespace panelwick::test

namespace panelwick {
inline void PrintTo(LockSource::Event event, std::ostream* out) {
    static const char* const names[] = {"locked", "unlocked", "sleeping", "awake", "inactive", "active", "changed"};
    *out << names[static_cast<int>(event)];
}
}  // namespace panelwick
