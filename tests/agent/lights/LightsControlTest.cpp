#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "agent/lights/LightsControl.hpp"
#include "support/fakes/FakeHttpClient.hpp"
#include "support/fakes/FakeServiceDiscovery.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkQueue.hpp"

namespace panelwick {
namespace {

using namespace std::chrono_literals;
using namespace test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::vector<LightsControl::Subnet> home{{"192.168.1.5", "255.255.255.0"}};

// The switch is an int because the JSON carries 0 or 1, not true or false. The default temperature
// of 200 is what the expected states below rely on when a test names none.
std::string lightsAnswer(int on, int brightness, int temperature = 200) {
    return R"({"numberOfLights":1,"lights":[{"on":)" + std::to_string(on) + R"(,"brightness":)" +
           std::to_string(brightness) + R"(,"temperature":)" + std::to_string(temperature) + "}]}";
}

// Each test gets fresh fakes and an idle LightsControl. Browsing begins with the test's own
// setTrusted() call.
class LightsControlTest : public ::testing::Test {
protected:
    LightsControlTest() {
        // The table is read when a request is made, not when the test is set up, so a changed
        // entry takes effect at the next poll. A request without an entry fails, which is how a
        // silent light is played.
        http.localAnswer = [this](const LocalHttpRequest& request) {
            const auto it = answers.find(request.method + " " + request.url);
            if (it == answers.end()) return HttpAnswer{.outcome = HttpAnswer::Outcome::failed, .error = "no route"};
            // The status is 200 even for a cut answer, so the outcome alone tells the two apart.
            return HttpAnswer{.outcome = it->second.second, .status = 200, .body = it->second.first};
        };
        lights.onChange = [this] { ++changes; };
        lights.note = [this](const std::string& text) { notes.push_back(text); };
    }

    // What a stand-in light at host:9123 answers.
    void light(const std::string& host, const std::optional<std::string>& name, const std::optional<std::string>& state) {
        // Leaving out the name or the state erases the earlier entry, so that request fails
        // instead of repeating an old answer.
        const std::string base = "http://" + host + ":9123";
        // The name goes into the JSON unescaped, so it must not hold quotes or backslashes.
        if (name) answers["GET " + base + "/elgato/accessory-info"] = {R"({"displayName":")" + *name + "\"}", received};
        else answers.erase("GET " + base + "/elgato/accessory-info");
        if (state) answers["GET " + base + "/elgato/lights"] = {*state, received};
        else answers.erase("GET " + base + "/elgato/lights");
    }
    // Announces the names and resolves each to its host.
    void found(const std::vector<std::pair<std::string, std::string>>& services) {
        std::vector<ServiceDiscovery::Service> list;
        for (const auto& [name, host] : services) list.push_back(FakeServiceDiscovery::service(name));
        // An announcement is the whole list, not an addition: a service left out counts as gone.
        // Name every service that should stay.
        discovery.announce(list);
        for (const auto& [name, host] : services) discovery.answer(name, ServiceDiscovery::Endpoint{host, 9123});
        // Without this the answers would not yet have reached the list.
        scheduler.runPending();
    }
    // Keeps the order of lights(), so the checks cover sorting as well as content.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& l : lights.lights()) out.push_back(l.name);
        return out;
    }
    // Holds every local request since the fixture was built, PUTs included, in the order they were
    // made.
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& r : http.localRequests()) out.push_back(r.method + " " + r.url);
        return out;
    }

    static constexpr auto received = HttpAnswer::Outcome::received;
    ManualScheduler scheduler;
    // In its default mode the queue needs no runAll(); running the scheduler is enough.
    ManualWorkQueue queue{scheduler};
    FakeHttpClient http;
    FakeServiceDiscovery discovery;
    std::map<std::string, std::pair<std::string, HttpAnswer::Outcome>> answers;
    // Declared after the four objects it is built from, so they are constructed before it and
    // destroyed after it.
    LightsControl lights{scheduler, queue, http, discovery};
    int changes = 0;
    std::vector<std::string> notes;
};

// Follows the browse count through four lists: the first makes it 1, the same list leaves it, a
// second and a reordered one make it 3, and an empty one stops browsing.
TEST_F(LightsControlTest, ANewTrustedListRestartsDiscoveryAndForgetsTheLights) {
    // Construction alone must neither browse nor start a timer.
    EXPECT_EQ(discovery.browses, 0);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    lights.setTrusted(home);
    EXPECT_EQ(discovery.browses, 1);
    EXPECT_EQ(discovery.lastType, "_elg._tcp");
    light("192.168.1.20", "Desk", lightsAnswer(1, 40));
    found({{"Key Light A", "192.168.1.20"}});
    ASSERT_THAT(names(), ElementsAre("Desk"));

    lights.setTrusted(home);  // the same list: nothing happens
    EXPECT_EQ(discovery.browses, 1);
    EXPECT_THAT(names(), ElementsAre("Desk"));

    const std::vector<LightsControl::Subnet> two{{"10.0.0.1", "255.0.0.0"}, home[0]};
    lights.setTrusted(two);
    const std::vector<LightsControl::Subnet> swapped{home[0], {"10.0.0.1", "255.0.0.0"}};
    // Reset after the second list has already forgotten the light, so that loss is not counted
    // below.
    changes = 0;
    found({{"Key Light A", "192.168.1.20"}});
    lights.setTrusted(swapped);  // the same pairs in another order restart too
    EXPECT_EQ(discovery.browses, 3);
    EXPECT_THAT(lights.lights(), IsEmpty());
    EXPECT_EQ(changes, 2);  // found, then forgotten

    found({{"Key Light A", "192.168.1.20"}});
    lights.setTrusted({});
    EXPECT_FALSE(discovery.browsing());
    EXPECT_THAT(lights.lights(), IsEmpty());
    // Ten seconds would cover three polls, so a poll timer left running would show here.
    scheduler.advance(10s);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    // The list is empty, so the light is built by hand. Its id comes from the service name "Key
    // Light A", not from the shown name "Desk".
    Light desk{.id = ElgatoLights::id("Key Light A"), .name = "Desk", .host = "192.168.1.20", .port = 9123,
               .state = {true, 40, 200}};
    EXPECT_EQ(lights.set(desk, {.on = false}), "light has gone");
}

TEST_F(LightsControlTest, IntroducesTrustedLightsByNameThenState) {
    lights.setTrusted(home);
    light("192.168.1.20", "desk", lightsAnswer(1, 40));
    light("192.168.1.21", "Shelf", lightsAnswer(0, 10, 300));
    light("192.168.1.22", std::nullopt, lightsAnswer(1, 70));  // no name: the service's, cleaned
    // One service seen on two interfaces is one light.
    discovery.announce({FakeServiceDiscovery::service("Key Light A", 2), FakeServiceDiscovery::service("Key Light A", 3),
                        FakeServiceDiscovery::service("Key Light B"), FakeServiceDiscovery::service("  Key Light C\nx")});
    // Four announcements carry three different names, so three resolutions are asked for.
    EXPECT_EQ(discovery.resolutionsAsked(), 3);
    // Only one service is answered first, so the request log shows a single light's order: the
    // name, then the state.
    discovery.answer("Key Light A", ServiceDiscovery::Endpoint{"192.168.1.20", 9123});
    scheduler.runPending();
    EXPECT_THAT(asked(), ElementsAre("GET http://192.168.1.20:9123/elgato/accessory-info",
                                     "GET http://192.168.1.20:9123/elgato/lights"));
    discovery.answer("Key Light B", ServiceDiscovery::Endpoint{"192.168.1.21", 9123});
    // The service is resolved under its raw name. What is shown is "Key Light C", without the
    // leading blanks and without the newline and what follows it.
    discovery.answer("  Key Light C\nx", ServiceDiscovery::Endpoint{"192.168.1.22", 9123});
    scheduler.runPending();
    // Code-point order: a lower-case name after every upper-case one.
    EXPECT_THAT(names(), ElementsAre("Key Light C", "Shelf", "desk"));
    // The id stays tied to the service while the name comes from the light itself, and an "on" of
    // 0 is read as false.
    EXPECT_EQ(lights.lights()[1], (Light{.id = ElgatoLights::id("Key Light B"), .name = "Shelf",
                                         .host = "192.168.1.21", .port = 9123, .state = {false, 10, 300}}));
    // Two lights arriving in the same run still write a note each, with the count at that moment.
    EXPECT_THAT(notes, ElementsAre("Lights: 1 found", "Lights: 2 found", "Lights: 3 found"));
    // Host and port never reach a dashboard.
    EXPECT_EQ(lights.lights()[2].view(), (LightView{ElgatoLights::id("Key Light A"), "desk", true, 40, 200}));
}

TEST_F(LightsControlTest, LightsOutsideTheTrustedSubnetsAreLeftAloneWithOneNote) {
    lights.setTrusted(home);
    // The light would answer if asked, so an empty request log proves that the subnet is checked
    // before any contact.
    light("192.168.2.20", "Far", lightsAnswer(1, 40));
    discovery.announce({FakeServiceDiscovery::service("Far Light")});
    discovery.answer("Far Light", ServiceDiscovery::Endpoint{"192.168.2.20", 9123});
    for (int i = 0; i < 3; ++i) {
        scheduler.advance(3s);  // tried again at every poll
        EXPECT_TRUE(discovery.answer("Far Light", ServiceDiscovery::Endpoint{"192.168.2.20", 9123}));
    }
    // Four resolutions ended outside the subnets, yet there is one note.
    EXPECT_THAT(notes, ElementsAre(LightsControl::untrustedNote));
    EXPECT_THAT(lights.lights(), IsEmpty());
    EXPECT_THAT(asked(), IsEmpty());

    // A failed resolution says nothing and is tried again; a light whose state cannot be read
    // is not added, and comes in once it can be.
    scheduler.advance(3s);
    discovery.answer("Far Light", std::nullopt);
    // The name can be read here but the list of lights is empty, so there is no state to show and
    // the light stays out.
    light("192.168.1.30", "Near", "{\"lights\":[]}");
    discovery.announce({FakeServiceDiscovery::service("Far Light"), FakeServiceDiscovery::service("Near Light")});
    discovery.answer("Near Light", ServiceDiscovery::Endpoint{"192.168.1.30", 9123});
    scheduler.runPending();
    EXPECT_THAT(lights.lights(), IsEmpty());
    light("192.168.1.30", "Near", lightsAnswer(1, 5));
    // A light that was not added is resolved again at the next poll, so it needs a second answer
    // from discovery.
    scheduler.advance(3s);
    discovery.answer("Near Light", ServiceDiscovery::Endpoint{"192.168.1.30", 9123});
    scheduler.runPending();
    EXPECT_THAT(names(), ElementsAre("Near"));
    EXPECT_THAT(notes, ElementsAre(LightsControl::untrustedNote, "Lights: 1 found"));
}

// The second list restarts browsing, which fails for the same reason. The note must not be
// repeated just because the list changed.
TEST_F(LightsControlTest, NoAvahiDaemonGivesOneNote) {
    lights.setTrusted(home);
    discovery.fail("the Avahi daemon (avahi-daemon) is not running");
    lights.setTrusted({{"10.0.0.1", "255.0.0.0"}});
    discovery.fail("the Avahi daemon (avahi-daemon) is not running");
    EXPECT_THAT(notes, ElementsAre("Lights: none can be found, since the Avahi daemon (avahi-daemon) is not running"));
}

TEST_F(LightsControlTest, AVanishedServiceLeavesAtOnceAndThreeMissesDropALight) {
    lights.setTrusted(home);
    light("192.168.1.20", "Desk", lightsAnswer(1, 40));
    light("192.168.1.21", "Shelf", lightsAnswer(1, 40));
    found({{"Key Light A", "192.168.1.20"}, {"Key Light B", "192.168.1.21"}});
    ASSERT_THAT(names(), ElementsAre("Desk", "Shelf"));

    // Two unreadable polls, then a readable one: the light stays and its count starts again.
    for (int round = 0; round < 2; ++round) {
        // An answer that arrives but cannot be parsed is a miss, just like no answer. The two
        // rounds make four misses in all, so without a restart of the count the light would be
        // gone in the second round.
        answers["GET http://192.168.1.20:9123/elgato/lights"] = {"garbage", received};
        scheduler.advance(3s);
        scheduler.advance(3s);
        EXPECT_THAT(names(), ElementsAre("Desk", "Shelf"));
        answers["GET http://192.168.1.20:9123/elgato/lights"] = {lightsAnswer(0, 60), received};
        scheduler.advance(3s);
        EXPECT_EQ(lights.lights()[0].state, LightState(false, 60, 200));
    }
    // An answer over 4096 bytes counts as none, like a silent light: the third miss drops it.
    answers["GET http://192.168.1.20:9123/elgato/lights"] = {lightsAnswer(1, 1), HttpAnswer::Outcome::cut};
    changes = 0;
    scheduler.advance(3s);
    // The misses are now one cut answer and two failed requests. Different kinds add up in the
    // same count.
    answers.erase("GET http://192.168.1.20:9123/elgato/lights");
    scheduler.advance(3s);
    scheduler.advance(3s);
    EXPECT_THAT(names(), ElementsAre("Shelf"));
    EXPECT_EQ(changes, 1);
    // Still announced: resolved again at the next poll.
    const int before = discovery.resolutionsAsked();
    scheduler.advance(3s);
    // Exactly one more: the dropped light is resolved again, while the one still listed is not.
    EXPECT_EQ(discovery.resolutionsAsked(), before + 1);

    // A light whose service goes is removed at once, although its polls still answer.
    discovery.announce({FakeServiceDiscovery::service("Key Light A")});
    // "Shelf" goes because its service is missing from the announcement, with no time passing.
    // "Desk" was dropped earlier and its new resolution has not been answered, so nothing is left.
    EXPECT_THAT(lights.lights(), IsEmpty());
}

TEST_F(LightsControlTest, AChangeIsSentShownAndKeptForTwoSeconds) {
    lights.setTrusted(home);
    light("192.168.1.20", "Desk", lightsAnswer(1, 40));
    found({{"Key Light A", "192.168.1.20"}});
    const Light desk = lights.lights()[0];
    changes = 0;

    EXPECT_EQ(lights.set(desk, {.on = false, .brightness = 150}), "ok");
    EXPECT_EQ(lights.lights()[0].state, LightState(false, 100, 200));
    EXPECT_EQ(changes, 1);
    const auto put = http.localRequests().back();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.url, "http://192.168.1.20:9123/elgato/lights");
    EXPECT_EQ(put.body, R"({"numberOfLights":1,"lights":[{"on":0,"brightness":100,"temperature":200}]})");
    EXPECT_THAT(put.headers, ElementsAre("Content-Type: application/json"));
    EXPECT_EQ(put.timeLimit, LightsControl::changeLimit);
    EXPECT_LE(LightsControl::changeLimit, 5s);

    // The first poll after the change comes 1.5 s later: the light's old state is not taken,
    // though the answer still clears the misses.
    answers["GET http://192.168.1.20:9123/elgato/lights"] = {"garbage", received};
    scheduler.advance(3s);  // a miss, then the change
    scheduler.advance(1500ms);
    answers["GET http://192.168.1.20:9123/elgato/lights"] = {lightsAnswer(1, 40), received};
    EXPECT_EQ(lights.set(desk, {.brightness = 100}), "ok");  // equal to what is shown: sent, no onChange
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(http.localRequests().back().method, "PUT");
    scheduler.advance(1500ms);  // poll 1.5 s after the change
    EXPECT_EQ(lights.lights()[0].state, LightState(false, 100, 200));
    answers["GET http://192.168.1.20:9123/elgato/lights"] = {"garbage", received};
    scheduler.advance(3s);
    scheduler.advance(3s);  // two misses since the readable answer: still there
    EXPECT_THAT(names(), ElementsAre("Desk"));
    answers["GET http://192.168.1.20:9123/elgato/lights"] = {lightsAnswer(1, 40), received};
    scheduler.advance(3s);  // well past 2 s: the light's own state
    EXPECT_EQ(lights.lights()[0].state, LightState(true, 40, 200));

    // Only the id counts; host, port and state come from the stored light.
    Light stale = desk;
    stale.host = "10.9.9.9";
    stale.state = LightState(false, 1, 143);
    EXPECT_EQ(lights.set(stale, {.temperature = 300}), "ok");
    EXPECT_EQ(http.localRequests().back().body,
              R"({"numberOfLights":1,"lights":[{"on":1,"brightness":40,"temperature":300}]})");
    Light unknown = desk;
    unknown.id = "ffffffffffffffff";
    EXPECT_EQ(lights.set(unknown, {.on = true}), "light has gone");
}

// Two lights on a queue whose work runs when the test says so (stepped) or at once with its
// answer handed back at the next runPending() (immediate): a change whose answer has not come
// back is still on its way.
struct TwoLights {
    explicit TwoLights(ManualWorkQueue::Mode mode) : queue(scheduler, mode) {
        http.localAnswer = [](const LocalHttpRequest& r) {
            if (r.url.ends_with("/elgato/lights") && r.method == "GET")
                return HttpAnswer{.outcome = HttpAnswer::Outcome::received, .body = lightsAnswer(1, 40)};
            return HttpAnswer{.outcome = HttpAnswer::Outcome::failed};  // changes are never answered
        };
        lights.setTrusted(home);
        discovery.announce({FakeServiceDiscovery::service("Key Light A"), FakeServiceDiscovery::service("Key Light B")});
        discovery.answer("Key Light A", ServiceDiscovery::Endpoint{"192.168.1.20", 9123});
        discovery.answer("Key Light B", ServiceDiscovery::Endpoint{"192.168.1.21", 9123});
        queue.runAll();
        scheduler.runPending();
    }
    // The bodies sent to one light, in order.
    std::vector<std::string> sent(const std::string& host) const {
        std::vector<std::string> out;
        for (const auto& r : http.localRequests())
            if (r.method == "PUT" && r.url.find("//" + host + ":") != std::string::npos) {
                EXPECT_EQ(r.timeLimit, LightsControl::changeLimit);
                out.push_back(r.body);
            }
        return out;
    }
    static std::string level(int brightness) { return ElgatoLights::body(LightState(true, brightness, 200)); }

    ManualScheduler scheduler;
    ManualWorkQueue queue;
    FakeHttpClient http;
    FakeServiceDiscovery discovery;
    LightsControl lights{scheduler, queue, http, discovery};
};

TEST(LightsControl, ALightThatNeverAnswersDelaysNoChange) {
    TwoLights t(ManualWorkQueue::Mode::immediate);
    ASSERT_EQ(t.lights.lights().size(), 2u);
    const Light a = t.lights.lights()[0], b = t.lights.lights()[1];
    ASSERT_EQ(a.host, "192.168.1.20");
    EXPECT_EQ(t.lights.set(a, {.brightness = 10}), "ok");
    // Its change is on its way, unanswered: a tap on the other light goes out at once, and so
    // does a second tap on this one.
    EXPECT_EQ(t.lights.set(b, {.on = false}), "ok");
    EXPECT_EQ(t.sent("192.168.1.21"), std::vector<std::string>{ElgatoLights::body(LightState(false, 40, 200))});
    EXPECT_EQ(t.lights.set(a, {.brightness = 20}), "ok");
    EXPECT_EQ(t.sent("192.168.1.20"), (std::vector<std::string>{TwoLights::level(10), TwoLights::level(20)}));
    // Past that, only the newest change waits for one of them to be done.
    for (int brightness : {30, 40, 50}) EXPECT_EQ(t.lights.set(a, {.brightness = brightness}), "ok");
    EXPECT_EQ(t.sent("192.168.1.20").size(), 2u);
    EXPECT_EQ(t.lights.set(b, {.on = true}), "ok");
    EXPECT_EQ(t.sent("192.168.1.21").size(), 2u);
    t.scheduler.runPending();
    EXPECT_EQ(t.sent("192.168.1.20"),
              (std::vector<std::string>{TwoLights::level(10), TwoLights::level(20), TwoLights::level(50)}));
    t.scheduler.runPending();
    EXPECT_EQ(t.sent("192.168.1.20").size(), 3u);
}

TEST(LightsControl, AChangeOvertakenBeforeItStartsIsNotSent) {
    // Every worker busy: a slider drag's changes all wait; only the last one is sent.
    TwoLights t(ManualWorkQueue::Mode::stepped);
    const Light a = t.lights.lights()[0];
    for (int brightness : {10, 20, 30, 40}) EXPECT_EQ(t.lights.set(a, {.brightness = brightness}), "ok");
    EXPECT_EQ(t.lights.lights()[0].state.brightness, 40);
    EXPECT_EQ(t.queue.waiting(), 2u);
    t.queue.runAll();
    t.scheduler.runPending();
    t.queue.runAll();
    t.scheduler.runPending();
    EXPECT_EQ(t.sent("192.168.1.20"), std::vector<std::string>{TwoLights::level(40)});
    EXPECT_EQ(t.queue.waiting(), 0u);
}

}  // namespace
}  // namespace panelwick
