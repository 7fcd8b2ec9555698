// Doubles of the session's badge, keep-awake and screenshot services: what they hold is set
// by the test, what they are asked is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/apps/LauncherBadges.hpp"
#include "platform/quick/PowerAssertions.hpp"
#include "platform/quick/ScreenCapture.hpp"

namespace panelwick::test {

class FakeLauncherBadges : public LauncherBadges {
public:
    std::optional<std::map<std::string, std::string>> badges() override {
        ++reads;
        return heard;
    }
    // None: there is no session bus to hear them on.
    std::optional<std::map<std::string, std::string>> heard = std::map<std::string, std::string>{};
    int reads = 0;
};

class FakePowerAssertions : public PowerAssertions {
public:
    std::optional<std::uint32_t> create(const std::string& name) override {
        names.push_back(name);
        if (!granted) return std::nullopt;
        held.insert(next);
        return next++;
    }
    void release(std::uint32_t id) override {
        released.push_back(id);
        held.erase(id);
    }
    bool granted = true;
    std::uint32_t next = 7;
    std::set<std::uint32_t> held;
    std::vector<std::string> names;
    std::vector<std::uint32_t> released;
};

class FakeScreenCapture : public ScreenCapture {
public:
    bool capture(bool interactive) override {
        requests.push_back(interactive);
        return portal;
    }
    bool portal = true;
    std::vector<bool> requests;
};

}  // namespace panelwick::test
