// The per-machine switches that turn parts of the configuration off, and their file form.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/config/Config.hpp"

namespace panelwick {

// In menu order: the five screens, then the four behaviours.
enum class MacSwitch {
    meetingScreen,
    musicScreen,
    recentScreen,
    appsScreen,
    systemScreen,
    lightsWithMeetings,
    lightsOffWithLock,
    pauseForCalls,
    turnToCall,
};

namespace MacSwitches {
std::span<const MacSwitch> allCases();
// The switch's name in the settings file, equal to its case name.
std::string_view rawValue(MacSwitch);
// Exact, case-sensitive match of a raw value; none for any other text.
std::optional<MacSwitch> fromRaw(std::string_view);
// The menu text.
std::string_view title(MacSwitch);
bool isScreen(MacSwitch);
// Whether the part the switch turns off exists in the configuration and is on.
bool offered(MacSwitch, const Config&);
}  // namespace MacSwitches

struct MacSettings {
    std::set<MacSwitch> off;  // a switch not in the set is on

    // Never fails: anything but a JSON array of strings gives all on; unknown names are skipped.
    static MacSettings fromJSON(std::string_view bytes);
    // Compact JSON array of the raw names that are off, sorted; "[]" when all are on.
    std::string json() const;

    bool isOn(MacSwitch s) const { return !off.contains(s); }
    void toggle(MacSwitch);
    // The configuration without the parts switched off; unchanged when the
    // configuration does not let this machine edit it.
    Config applied(const Config&) const;

    bool operator==(const MacSettings&) const = default;
};

}  // namespace panelwick
