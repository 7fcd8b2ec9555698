/*
 * Keeps a set of switched-off items and uses it to strip sections and flags from a copy of the
 * configuration. One table ties each switch to its stored name and menu title, and both reading
 * and writing go through it, so a name written by json is found again by fromJSON. The usual path
 * is fromJSON, then toggle as the user changes things, then json to store the set and applied to
 * get the reduced Config.
 */
#include "core/config/MacSettings.hpp"

#include <algorithm>
#include <vector>

#include "core/base/Json.hpp"
#include "core/base/RawValues.hpp"

namespace panelwick {

namespace {
struct SwitchInfo {
    MacSwitch value;
    std::string_view raw;
    std::string_view title;
};

// The second column is what settings files hold. Renaming an entry makes the old name unknown when
// such a file is read, and the switch silently goes back on.
constexpr SwitchInfo rows[]{
    {MacSwitch::meetingScreen, "meetingScreen", "Meeting"},
    {MacSwitch::musicScreen, "musicScreen", "Now playing"},
    {MacSwitch::recentScreen, "recentScreen", "Recent documents"},
    {MacSwitch::appsScreen, "appsScreen", "Apps"},
    {MacSwitch::systemScreen, "systemScreen", "This computer"},
    {MacSwitch::lightsWithMeetings, "lightsWithMeetings", "Lights come on for calls"},
    {MacSwitch::lightsOffWithLock, "lightsOffWithLock", "Lock button turns the lights off"},
    {MacSwitch::pauseForCalls, "pauseForCalls", "Music pauses for calls"},
    {MacSwitch::turnToCall, "turnToCall", "Quillaby turns to the meeting in a call"},
};
constexpr RawValues table(rows);
}  // namespace

namespace MacSwitches {

std::span<const MacSwitch> allCases() { return table.allCases(); }
std::string_view rawValue(MacSwitch s) { return table.rawValue(s); }
std::optional<MacSwitch> fromRaw(std::string_view raw) { return table.fromRaw(raw); }

std::string_view title(MacSwitch s) {
    const SwitchInfo* row = table.row(s);
    return row ? row->title : std::string_view{};
}

// A switch added to the enum counts as a behaviour, not a screen, until it is listed here.
bool isScreen(MacSwitch s) {
    switch (s) {
        case MacSwitch::meetingScreen:
        case MacSwitch::musicScreen:
        case MacSwitch::recentScreen:
        case MacSwitch::appsScreen:
        case MacSwitch::systemScreen:
            return true;
        default:
            return false;
    }
}

bool offered(MacSwitch s, const Config& c) {
    switch (s) {
        case MacSwitch::meetingScreen: return c.meeting.has_value();
        case MacSwitch::musicScreen: return c.media.has_value();
        case MacSwitch::recentScreen: return c.recent.has_value();
        case MacSwitch::appsScreen: return c.apps.has_value();
        case MacSwitch::systemScreen: return c.system;
        // Behaviours that link two parts need both: with lights set to follow meetings but no
        // meeting section, there is nothing to switch, so the answer is false.
        case MacSwitch::lightsWithMeetings:
            return c.lights && c.lights->withMeetings && c.meeting.has_value();
        case MacSwitch::lightsOffWithLock: return c.lights && c.lights->offWithLock && c.lockButton;
        case MacSwitch::pauseForCalls: return c.media && c.media->pauseForCalls && c.meeting.has_value();
        case MacSwitch::turnToCall: return c.meeting && c.meeting->turnToCall;
    }
    // Reached only by a value that is no enumerator, since each case above returns.
    return false;
}

}  // namespace MacSwitches

MacSettings MacSettings::fromJSON(std::string_view bytes) {
    MacSettings out;
    auto value = json::parse(bytes);
    if (!value || !value->is_array()) return out;
    // The whole array is checked before anything is inserted. With ["musicScreen", 3] the result
    // is therefore all on, not a half-read set with music off.
    for (const auto& element : *value)
        if (!element.is_string()) return out;
    for (const auto& element : *value)
        if (auto s = MacSwitches::fromRaw(element.get_ref<const std::string&>())) out.off.insert(*s);
    return out;
}

std::string MacSettings::json() const {
    std::vector<std::string> names;
    for (auto s : off) names.emplace_back(MacSwitches::rawValue(s));
    // The set iterates in enum order; sorting by name keeps the written text the same if the
    // enumerators are ever rearranged.
    std::sort(names.begin(), names.end());
    return json::write(json::Value(names));
}

void MacSettings::toggle(MacSwitch s) {
    // erase returns how many entries it removed. Zero means the switch was on, so it is put into
    // the off set.
    if (!off.erase(s)) off.insert(s);
}

Config MacSettings::applied(const Config& config) const {
    if (!config.settingsEditable) return config;
    // Works on a copy, so the caller's configuration keeps its sections and can be used again
    // after another toggle.
    Config c = config;
    // Clearing a flag inside a section that another switch removes is harmless,
    // so one pass in any order gives the same result.
    for (auto s : off) {
        switch (s) {
            case MacSwitch::meetingScreen: c.meeting.reset(); break;
            case MacSwitch::musicScreen: c.media.reset(); break;
            case MacSwitch::recentScreen: c.recent.reset(); break;
            case MacSwitch::appsScreen: c.apps.reset(); break;
            case MacSwitch::systemScreen: c.system = false; break;
            case MacSwitch::lightsWithMeetings:
                // The section may be absent from the configuration, or an earlier turn of this
                // loop may have removed it, so each flag is reached only behind such a test.
                if (c.lights) c.lights->withMeetings = false;
                break;
            case MacSwitch::lightsOffWithLock:
                if (c.lights) c.lights->offWithLock = false;
                break;
            case MacSwitch::pauseForCalls:
                if (c.media) c.media->pauseForCalls = false;
                break;
            case MacSwitch::turnToCall:
                if (c.meeting) c.meeting->turnToCall = false;
                break;
        }
    }
    return c;
}

}  // namespace panelwick
