/*
 * Covers the switches a user can turn off and how they change a Config. MacSwitches lists the
 * switches, names them and decides from a Config which are offered; MacSettings keeps the set that
 * is off, reads and writes it as a JSON array of names, and applies it to a Config. Storing what
 * is off means an empty set leaves everything on, which is also the result of unreadable input.
 * Most tests start from fullConfig(), where every switch is offered, and compare whole values to
 * catch side effects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/config/MacSettings.hpp"

namespace panelwick {
namespace {

using S = MacSwitch;

TEST(MacSwitch, CasesInMenuOrderWithNamesAndTitles) {
    struct Row {
        S value;
        std::string_view raw, title;
        bool screen;
    };
    // The order of the rows is part of the test: row i is compared with case i of allCases(), so a
    // new switch needs its row at the same position.
    const std::vector<Row> rows = {
        {S::meetingScreen, "meetingScreen", "Meeting", true},
        {S::musicScreen, "musicScreen", "Now playing", true},
        {S::recentScreen, "recentScreen", "Recent documents", true},
        {S::appsScreen, "appsScreen", "Apps", true},
        {S::systemScreen, "systemScreen", "This computer", true},
        {S::lightsWithMeetings, "lightsWithMeetings", "Lights come on for calls", false},
        {S::lightsOffWithLock, "lightsOffWithLock", "Lock button turns the lights off", false},
        {S::pauseForCalls, "pauseForCalls", "Music pauses for calls", false},
        {S::turnToCall, "turnToCall", "Quillaby turns to the meeting in a call", false},
    };
    auto all = MacSwitches::allCases();
    // ASSERT ends the test on a size mismatch. The loop indexes both lists with the same i and
    // would read past the end of a shorter one.
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(all[i], rows[i].value);
        EXPECT_EQ(MacSwitches::rawValue(rows[i].value), rows[i].raw);
        EXPECT_EQ(MacSwitches::title(rows[i].value), rows[i].title);
        EXPECT_EQ(MacSwitches::isScreen(rows[i].value), rows[i].screen);
        EXPECT_EQ(MacSwitches::fromRaw(rows[i].raw), rows[i].value);
    }
}

TEST(MacSwitch, FromRawIsExact) {
    // Spaces are not trimmed and letter case matters, so a stored name must match a raw value
    // exactly.
    for (std::string_view text : {"", "MusicScreen", "musicscreen", " musicScreen", "musicScreen ", "bogus"})
        EXPECT_EQ(MacSwitches::fromRaw(text), std::nullopt) << text;
}

// Every optional part present and on.
Config fullConfig() {
    // Apps and settingsEditable are already on in a default Config. The sub-flags for lights and
    // for turning to a call come from the defaults of their sections.
    Config c;
    c.media = Config::Media{.player = "spotify", .pauseForCalls = true, .anyPlayer = true};
    c.recent = Config::Recent{};
    c.meeting = Config::Meeting{};
    c.lights = Config::Lights{};
    c.system = true;
    c.lockButton = true;
    return c;
}

TEST(MacSwitch, OfferedWhenItsPartExistsAndIsOn) {
    struct Case {
        const char* name;
        std::function<void(Config&)> change;
        std::set<S> offered;
    };
    const std::set<S> all(MacSwitches::allCases().begin(), MacSwitches::allCases().end());
    // Works on a copy of the full set, so a row lists just the switches that disappear and the
    // next row starts from all of them again.
    auto without = [&](std::initializer_list<S> gone) {
        auto s = all;
        for (auto g : gone) s.erase(g);
        return s;
    };
    // Some switches depend on more than one part. Pausing for calls needs both meeting and media,
    // so it disappears from both rows; turning the lights off at lock needs the lights, their own
    // flag and the lock button.
    const std::vector<Case> cases = {
        {"everything on", [](Config&) {}, all},
        {"no meeting", [](Config& c) { c.meeting.reset(); },
         without({S::meetingScreen, S::lightsWithMeetings, S::pauseForCalls, S::turnToCall})},
        {"no media", [](Config& c) { c.media.reset(); }, without({S::musicScreen, S::pauseForCalls})},
        {"no recent", [](Config& c) { c.recent.reset(); }, without({S::recentScreen})},
        {"apps false", [](Config& c) { c.apps.reset(); }, without({S::appsScreen})},
        {"system false", [](Config& c) { c.system = false; }, without({S::systemScreen})},
        {"no lights", [](Config& c) { c.lights.reset(); }, without({S::lightsWithMeetings, S::lightsOffWithLock})},
        {"lights without calls", [](Config& c) { c.lights->withMeetings = false; }, without({S::lightsWithMeetings})},
        {"lights stay on at lock", [](Config& c) { c.lights->offWithLock = false; }, without({S::lightsOffWithLock})},
        {"no lock button", [](Config& c) { c.lockButton = false; }, without({S::lightsOffWithLock})},
        {"music keeps playing", [](Config& c) { c.media->pauseForCalls = false; }, without({S::pauseForCalls})},
        {"no turn to call", [](Config& c) { c.meeting->turnToCall = false; }, without({S::turnToCall})},
        {"defaults only", [](Config& c) { c = Config{}; }, {S::appsScreen, S::systemScreen}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Rebuilt for every row, because the edit may reset a section that later rows dereference.
        Config c = fullConfig();
        k.change(c);
        std::set<S> got;
        for (auto s : MacSwitches::allCases())
            if (MacSwitches::offered(s, c)) got.insert(s);
        EXPECT_EQ(got, k.offered);
    }
}

TEST(MacSettings, ReadsOnlyArraysOfStringsAndKnownNames) {
    struct Case {
        std::string_view json;
        std::set<S> off;
    };
    // Unknown names are dropped one by one and repeated names collapse in the set. Anything that
    // is not an array made up of strings, including broken JSON and invalid UTF-8, gives an empty
    // set without an error, so all switches stay on.
    const std::vector<Case> cases = {
        {R"(["musicScreen","bogus","musicScreen"])", {S::musicScreen}},
        {R"([ "turnToCall" , "appsScreen" ])", {S::turnToCall, S::appsScreen}},
        {R"([])", {}},
        {R"({})", {}},
        {R"([1,2])", {}},
        {R"(["musicScreen",1])", {}},  // one element of another type spoils the list
        {R"(["musicScreen",null])", {}},
        {R"("musicScreen")", {}},
        {R"(["MusicScreen"])", {}},
        {R"({"off":["musicScreen"]})", {}},
        {"", {}},
        {"not json", {}},
        {R"(["musicScreen")", {}},
        {"[\"music\xffScreen\"]", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.json);
        EXPECT_EQ(MacSettings::fromJSON(k.json).off, k.off);
    }
}

TEST(MacSettings, WritesSortedCompactNames) {
    EXPECT_EQ(MacSettings{}.json(), "[]");
    auto two = MacSettings{.off = {S::turnToCall, S::appsScreen}}.json();
    // Names are sorted by their text and not by menu order, so equal sets give identical output.
    EXPECT_EQ(two, R"(["appsScreen","turnToCall"])");
    // Two names of ten letters with their quotes take 24 bytes, the comma and the brackets three
    // more, so there is no space or line end.
    EXPECT_EQ(two.size(), 27u);
    MacSettings all;
    for (auto s : MacSwitches::allCases()) all.off.insert(s);
    EXPECT_EQ(all.json(),
              R"(["appsScreen","lightsOffWithLock","lightsWithMeetings","meetingScreen","musicScreen",)"
              R"("pauseForCalls","recentScreen","systemScreen","turnToCall"])");
}

TEST(MacSettings, ReadingThenWritingKeepsKnownNamesSortedOnce) {
    auto read = MacSettings::fromJSON(R"(["turnToCall","bogus","appsScreen","turnToCall"])");
    EXPECT_EQ(read.json(), R"(["appsScreen","turnToCall"])");
    // Every combination of switches survives the file.
    auto all = MacSwitches::allCases();
    // Each bit of mask stands for one switch. With nine switches the loop runs through 512 sets,
    // from mask 0, the empty set, up to the one with everything off.
    for (unsigned mask = 0; mask < (1u << all.size()); ++mask) {
        MacSettings s;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (mask & (1u << i)) s.off.insert(all[i]);
        // ASSERT stops at the first set that does not survive, instead of repeating the failure
        // for hundreds of others.
        ASSERT_EQ(MacSettings::fromJSON(s.json()), s) << s.json();
    }
}

TEST(MacSettings, ToggleFlipsOneSwitch) {
    MacSettings s{.off = {S::appsScreen}};
    EXPECT_FALSE(s.isOn(S::appsScreen));
    EXPECT_TRUE(s.isOn(S::musicScreen));
    s.toggle(S::musicScreen);
    EXPECT_EQ(s.off, (std::set<S>{S::appsScreen, S::musicScreen}));
    s.toggle(S::musicScreen);
    // Toggling twice restores the earlier set, and the entry for the apps screen is untouched by
    // either call.
    EXPECT_EQ(s.off, std::set<S>{S::appsScreen});
    s.toggle(S::appsScreen);
    EXPECT_TRUE(s.off.empty());
}

TEST(MacSettings, AppliedRemovesWhatIsSwitchedOff) {
    struct Case {
        S off;
        std::function<void(Config&)> expect;
    };
    // A screen switch removes its whole section, or clears the flag for system, while the others
    // clear one flag inside a section. Turning off the meeting screen leaves the flags in lights
    // and media as they were, even though they concern calls.
    const std::vector<Case> cases = {
        {S::meetingScreen, [](Config& c) { c.meeting.reset(); }},
        {S::musicScreen, [](Config& c) { c.media.reset(); }},
        {S::recentScreen, [](Config& c) { c.recent.reset(); }},
        {S::appsScreen, [](Config& c) { c.apps.reset(); }},
        {S::systemScreen, [](Config& c) { c.system = false; }},
        {S::lightsWithMeetings, [](Config& c) { c.lights->withMeetings = false; }},
        {S::lightsOffWithLock, [](Config& c) { c.lights->offWithLock = false; }},
        {S::pauseForCalls, [](Config& c) { c.media->pauseForCalls = false; }},
        {S::turnToCall, [](Config& c) { c.meeting->turnToCall = false; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(MacSwitches::rawValue(k.off));
        Config expected = fullConfig();
        k.expect(expected);
        // Comparing the whole Config shows that the expected edit is made and that nothing else
        // changes with it.
        EXPECT_EQ(MacSettings{.off = {k.off}}.applied(fullConfig()), expected);
    }
    // Only the flag: the player and the any-player flag stay.
    auto paused = MacSettings{.off = {S::pauseForCalls}}.applied(fullConfig());
    // Must hold before the lines below, which dereference media.
    ASSERT_TRUE(paused.media);
    EXPECT_EQ(paused.media->player, "spotify");
    EXPECT_TRUE(paused.media->anyPlayer);
}

TEST(MacSettings, AppliedWithEverythingOff) {
    MacSettings all;
    for (auto s : MacSwitches::allCases()) all.off.insert(s);

    Config expected = fullConfig();
    // No line is needed for pausing or turning to a call, because those flags go away with their
    // sections. The lights section stays and only loses two flags.
    expected.meeting.reset();
    expected.media.reset();
    expected.recent.reset();
    expected.apps.reset();
    expected.system = false;
    expected.lights->withMeetings = false;
    expected.lights->offWithLock = false;
    auto got = all.applied(fullConfig());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(got.settingsEditable);

    // With settingsEditable false the switches have no effect: applied() returns the Config
    // unchanged although everything is off.
    Config locked = fullConfig();
    locked.settingsEditable = false;
    EXPECT_EQ(all.applied(locked), locked);
}

TEST(MacSettings, SwitchNotOfferedChangesNothingButStaysOff) {
    Config c;  // no meeting, no lights, no media
    MacSettings s{.off = {S::turnToCall, S::lightsWithMeetings, S::pauseForCalls, S::meetingScreen}};
    EXPECT_EQ(s.applied(c), c);
    // Applying does not prune the set, so a choice outlives a Config in which its section is
    // absent.
    EXPECT_EQ(s.off.size(), 4u);
    // A later configuration that offers the switch feels it again.
    EXPECT_FALSE(MacSettings{.off = {S::turnToCall}}.applied(fullConfig()).meeting->turnToCall);
}

}  // namespace
}  // namespace panelwick
