// Call following: the music pauses and lights come on when a call starts, and both are
// undone at its end, except what the user changed in between.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/AppDelegate.hpp"
#include "support/DelegateFixture.hpp"

namespace panelwick::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const MeetingView inCall{.live = true, .inMeeting = true};
const MeetingView knownCall{.inMeeting = true, .known = true};

Light lamp(const std::string& id, const std::string& name, bool on) {
    return {.id = std::string(16, id[0]), .name = name, .host = "192.168.1.9", .port = 9123, .state = {on, 40, 200}};
}

class CallFollowing : public DelegateFixture {
protected:
    void SetUp() override { start(configWith(followBoth)); }
    static constexpr const char* followBoth =
        "media: {player: spotify, pause_for_calls: true}\nmeeting: {}\nlights: {with_meetings: true}";

    // One meeting change, as the meeting control reports it; gives the action-log lines it wrote.
    std::vector<std::string> meeting(std::optional<MeetingView> view) {
        const auto before = actionLog().size();
        factory.teams->meeting = view;
        factory.teams->onChange();
        const auto lines = actionLog();
        return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
    }
    void playing(bool on) { factory.music->set(NowPlaying{.playing = on, .title = "Song"}); }
    void lightsOn(const std::string& name, bool on) {
        for (auto& l : factory.lights->known)
            if (l.name == name) l.state.on = on;
    }
    void reload(const std::string& extra) { delegate->apply(ConfigLoader::parse(configWith(extra))); }
};

TEST_F(CallFollowing, TheMusicPausesForACallAndResumesAfterIt) {
    struct Step {
        std::optional<MeetingView> view;
        std::optional<bool> playingBefore;  // what the player reports before this change
        std::vector<std::string> lines;
        const char* reload = nullptr;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string paused = "this computer  music paused (call started)  music play_pause";
    const std::string resumed = "this computer  music resumed (call ended)  music play_pause";
    const std::vector<Case> cases = {
        {"a live call", {{inCall, true, {paused}}, {MeetingView{}, false, {resumed}}}},
        {"a known call", {{knownCall, true, {paused}}, {MeetingView{.inMeeting = true}, false, {resumed}}}},
        {"in a meeting, neither live nor known, is no call", {{MeetingView{.inMeeting = true}, true, {}}}},
        {"the meeting app quits during the call", {{inCall, true, {paused}}, {std::nullopt, false, {resumed}}}},
        {"nothing plays: nothing paused, nothing resumed", {{inCall, false, {}}, {MeetingView{}, false, {}}}},
        {"no player at all", {{inCall, std::nullopt, {}}, {MeetingView{}, std::nullopt, {}}}},
        {"the user resumed during the call: left playing",
         {{inCall, true, {paused}}, {inCall, true, {}}, {MeetingView{}, true, {}}, {inCall, false, {}}}},
        {"several changes of one call log nothing new",
         {{inCall, true, {paused}}, {MeetingView{.live = true, .inMeeting = true, .muted = true}, false, {}},
          {inCall, false, {}}, {MeetingView{}, false, {resumed}}}},
        {"pausing switched off mid-call still resumes what was paused",
         {{inCall, true, {paused}},
          {inCall, false, {}, "media: {player: spotify, pause_for_calls: false}\nmeeting: {}"},
          {MeetingView{}, false, {resumed}}}},
        {"pausing off: nothing",
         {{inCall, true, {}, "media: {player: spotify, pause_for_calls: false}\nmeeting: {}"}, {MeetingView{}, false, {}}}},
    };
    for (const auto& c : cases) {
        reload(followBoth);
        factory.music->set(std::nullopt);
        meeting(std::nullopt);  // out of any call from before
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            if (step.reload) reload(step.reload);
            if (step.playingBefore) playing(*step.playingBefore);
            else factory.music->set(std::nullopt);
            EXPECT_EQ(meeting(step.view), step.lines) << c.name << ", step " << i;
        }
    }
}

TEST_F(CallFollowing, LightsThatWereOffComeOnAndGoOffAgain) {
    factory.lights->applies = true;
    factory.lights->known = {lamp("a", "Desk", true), lamp("b", "Shelf", false), lamp("c", "Hall", false)};
    events.clear();
    EXPECT_THAT(meeting(inCall), ElementsAre("this computer  light Shelf on (call started)  light set Shelf",
                                             "this computer  light Hall on (call started)  light set Hall"));
    EXPECT_THAT(events, ElementsAre("lights.set Shelf on", "lights.set Hall on"));
    // During the call the user switches the hall off and on again; seen off once, it is forgotten.
    lightsOn("Hall", false);
    EXPECT_THAT(meeting(inCall), IsEmpty());
    lightsOn("Hall", true);
    EXPECT_THAT(meeting(MeetingView{}), ElementsAre("this computer  light Shelf off (call ended)  light set Shelf"));
    EXPECT_TRUE(factory.lights->known[0].state.on);  // Desk was on already: never touched
    EXPECT_TRUE(factory.lights->known[2].state.on);

    // A light switched off by the user stays off at the end; one that went away is skipped
    // without a line.
    factory.lights->known = {lamp("a", "Desk", false), lamp("b", "Shelf", false)};
    EXPECT_EQ(meeting(inCall).size(), 2u);
    lightsOn("Desk", false);
    factory.lights->known.pop_back();
    EXPECT_THAT(meeting(std::nullopt), IsEmpty());
}

TEST_F(CallFollowing, LightsFollowOnlyWhileTheFlagIsOn) {
    factory.lights->applies = true;
    factory.lights->known = {lamp("a", "Desk", false)};
    EXPECT_EQ(meeting(inCall).size(), 1u);
    // Switched off mid-call: the call's lights go off at the next meeting change.
    reload("media: {player: spotify, pause_for_calls: true}\nmeeting: {}\nlights: {with_meetings: false}");
    EXPECT_THAT(meeting(MeetingView{.live = true, .inMeeting = true, .camera = true}),
                ElementsAre("this computer  light Desk off (call ended)  light set Desk"));
    EXPECT_THAT(meeting(MeetingView{}), IsEmpty());
    // Without a lights section nothing follows either.
    reload("meeting: {}");
    EXPECT_THAT(meeting(inCall), IsEmpty());
    EXPECT_THAT(meeting(MeetingView{}), IsEmpty());
}

TEST_F(CallFollowing, ALinkThatDropsAndComesBackIsTheSameCall) {
    factory.lights->applies = true;
    factory.lights->known = {lamp("a", "Desk", false)};
    playing(true);
    const MeetingView fallback{.inMeeting = true};  // what the buttons show while the link is away
    EXPECT_EQ(meeting(inCall).size(), 2u);
    playing(false);
    // Back within the grace: no lights off and on, no second pause.
    EXPECT_THAT(meeting(fallback), IsEmpty());
    scheduler.advance(AppDelegate::linkReturnGrace - std::chrono::seconds(2));
    playing(true);
    EXPECT_THAT(meeting(MeetingView{.live = true}), IsEmpty());  // the link is back, no update yet
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_THAT(meeting(inCall), IsEmpty());
    const auto quiet = actionLog().size();
    scheduler.advance(AppDelegate::linkReturnGrace * 2);
    EXPECT_EQ(actionLog().size(), quiet);

    // Gone for longer: the call ends when the grace is over.
    playing(false);
    EXPECT_THAT(meeting(fallback), IsEmpty());
    const auto before = actionLog().size();
    scheduler.advance(AppDelegate::linkReturnGrace);
    const auto lines = actionLog();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                ElementsAre("this computer  music resumed (call ended)  music play_pause",
                            "this computer  light Desk off (call ended)  light set Desk"));

    // The app quitting, or the interface saying the meeting is over, ends the call at once.
    EXPECT_EQ(meeting(inCall).size(), 1u);
    EXPECT_EQ(meeting(std::nullopt).size(), 1u);
    EXPECT_EQ(meeting(inCall).size(), 1u);
    EXPECT_EQ(meeting(MeetingView{.live = true}).size(), 1u);
    // A call read from the buttons has no link to wait for.
    EXPECT_EQ(meeting(knownCall).size(), 1u);
    EXPECT_EQ(meeting(fallback).size(), 1u);
}

TEST_F(CallFollowing, ARefusedSwitchIsLoggedAsItComes) {
    // The controller's own answer goes into the log; a light it did not switch is off at the
    // next change and forgotten.
    factory.lights->known = {lamp("a", "Desk", false)};
    EXPECT_THAT(meeting(inCall), ElementsAre("this computer  light Desk on (call started)  light set Desk"));
    EXPECT_THAT(meeting(inCall), IsEmpty());
    lightsOn("Desk", true);
    EXPECT_THAT(meeting(MeetingView{}), IsEmpty());
}

}  // namespace
}  // namespace panelwick::test
