/*
 * Times both directions of the dashboard protocol: live state turned into an outgoing message, and
 * an incoming message turned into a decision. All benchmarks share one fixed configuration,
 * launcher list and live state, built before the timed loop. The three outbound ones add a step
 * each, from snapshot to JSON to frame, so the difference between two neighbours is roughly the
 * cost of the added step. The incoming ones go through one helper that first checks the outcome.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/protocol/Dispatcher.hpp"
#include "core/http/WebSocket.hpp"

namespace {

using namespace panelwick;
using namespace std::chrono_literals;

// Sixteen lower-case hex digits with leading zeros, plus the terminator in the 17th byte. The
// messages below rely on this form: 99 gives 0000000000000063 and 1004 gives 00000000000003ec.
std::string hex16(int n) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016x", n);
    return buffer;
}

std::vector<LauncherApp> launcherApps() {
    std::vector<LauncherApp> apps;
    for (int i = 0; i < 48; ++i)
        apps.push_back({"com.example.launcher" + std::to_string(i), "Launcher app " + std::to_string(i)});
    return apps;
}

// Everything on, as a busy desk would configure it.
Config configuration() {
    Config c;
    // One hidden id, com.example.app7, is among the running apps of liveState, so hiding has a
    // match to find; the other is not among them.
    c.switcher = {.hide = {"com.apple.finder", "com.example.app7"}, .badges = {}, .windows = true, .desktops = true};
    for (int i = 0; i < 12; ++i)
        c.pinned.push_back({.id = "pinned." + std::to_string(i),
                            .label = "Pinned " + std::to_string(i),
                            .icon = std::nullopt,
                            .action = Action::app("com.example.pinned" + std::to_string(i))});
    c.launcherEditable = true;
    c.media = Config::Media{};
    c.volume = true;
    // The count equals the number of recent documents that liveState makes.
    c.recent = Config::Recent{.source = "onedrive", .count = 100, .days = 30};
    c.meeting = Config::Meeting{};
    c.lights = Config::Lights{};
    return c;
}

// 50 running apps, 100 recent documents, 5 lights, a meeting, music and the next meeting.
LiveState liveState() {
    LiveState live;
    // The first app alone has the third field true. The last field is set for indices 0, 5 and so
    // on up to 45, so ten of the fifty carry a text and the rest none.
    for (int i = 0; i < 50; ++i)
        live.apps.push_back({"com.example.app" + std::to_string(i), "Application n\xC2\xBA" + std::to_string(i), i == 0,
                             i % 9 == 0, i % 5 == 0 ? std::optional<std::string>("3") : std::nullopt});
    live.edgeProfiles = {{"Default", "Work", "#1a2b3c"}, {"Profile 1", "Home", std::nullopt}, {"Profile 2", "Clients", "#ff8800"}};
    live.browser = Browser{"edge", "com.microsoft.edgemac", "Microsoft Edge", "Microsoft Edge"};
    // Each document is ten minutes older than the one before, so the list is already newest first;
    // the last lies 59400 seconds, or 16.5 hours, behind the first.
    for (int i = 0; i < 100; ++i)
        live.recent.push_back({.id = hex16(i),
                               .path = "/Users/ann/Library/CloudStorage/OneDrive-Firm/Projects/2024/Quarterly report " +
                                       std::to_string(i) + ".docx",
                               .name = "Quarterly report " + std::to_string(i),
                               .folder = "2024",
                               .kind = "docx",
                               .used = 1700000000 - i * 600,
                               .app = "com.microsoft.Word"});
    // Ids start at 1000, clear of the documents' 0 to 99. BM_DecideLight names the last of these
    // lights, so a change here must be carried over there.
    for (int i = 0; i < 5; ++i)
        live.lights.push_back({.id = hex16(1000 + i),
                               .name = "Key Light " + std::to_string(i),
                               .host = "192.168.1." + std::to_string(20 + i),
                               .port = 9123,
                               .state = LightState(i % 2 == 0, 40 + i, 200 + i)});
    live.nowPlaying = NowPlaying{.playing = true, .title = "A song with a / in its title", .artist = "The Band",
                                 .album = "Second Album", .duration = 245, .position = 71};
    live.art = "00ff00ff00ff00ff";
    live.volume = 35;
    live.meeting = MeetingView{.live = true, .inMeeting = true, .muted = true, .camera = true, .known = true};
    live.nextMeeting = UpcomingMeeting{.title = "Weekly planning",
                                       .start = UpcomingMeeting::Time(1700000000s),
                                       .end = UpcomingMeeting::Time(1700003600s),
                                       .join = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc"};
    live.focusReady = true;
    live.newItems = {NewItem::all().begin(), NewItem::all().end()};
    return live;
}

// The snapshot alone, without turning it into text.
void BM_OutboundSnapshot(benchmark::State& state) {
    const Dispatcher dispatcher(configuration(), launcherApps());
    const LiveState live = liveState();
    for (auto _ : state) benchmark::DoNotOptimize(dispatcher.outbound(false, live));
}
BENCHMARK(BM_OutboundSnapshot);

void BM_OutboundToJSON(benchmark::State& state) {
    const Dispatcher dispatcher(configuration(), launcherApps());
    const LiveState live = liveState();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Snapshot and JSON together; the text is made anew in each pass and its length is kept
        // for the counter.
        std::string text = dispatcher.outbound(false, live).json();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OutboundToJSON);

// The whole push of one state change: snapshot, JSON and the frame sent to a dashboard.
void BM_OutboundToFrame(benchmark::State& state) {
    const Dispatcher dispatcher(configuration(), launcherApps());
    const LiveState live = liveState();
    for (auto _ : state) benchmark::DoNotOptimize(WebSocket::encode(dispatcher.outbound(false, live).json()));
}
BENCHMARK(BM_OutboundToFrame);

// Shared body of the incoming benchmarks. `accepted` says whether the message should yield a
// command.
void decide(benchmark::State& state, const char* text, bool accepted = true) {
    const Dispatcher dispatcher(configuration(), launcherApps());
    const LiveState live = liveState();
    // Checked once, untimed. Without it, a message that no longer matches the state above would be
    // timed on the refusal path and the figure would look like an improvement.
    if ((dispatcher.decide(text, false, live).command() != nullptr) != accepted) {
        state.SkipWithError("the message was not decided as expected");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(dispatcher.decide(text, false, live));
}

void BM_DecideAction(benchmark::State& state) { decide(state, R"({"type":"action","id":"media.play_pause"})"); }
BENCHMARK(BM_DecideAction);

// Hex 63 is 99, the last of the hundred documents, so a search from the front has to pass all the
// others.
void BM_DecideRecent(benchmark::State& state) { decide(state, R"({"type":"recent","id":"0000000000000063"})"); }
BENCHMARK(BM_DecideRecent);

// Hex 3ec is 1004, the fifth and last light.
void BM_DecideLight(benchmark::State& state) {
    decide(state, R"({"type":"light","id":"00000000000003ec","on":true,"brightness":60,"temperature":250})");
}
BENCHMARK(BM_DecideLight);

// The level is a word where a number belongs, so no command is expected and the refusal is what
// gets timed.
void BM_DecideMalformed(benchmark::State& state) { decide(state, R"({"type":"volume","level":"loud"})", false); }
BENCHMARK(BM_DecideMalformed);

}  // namespace
