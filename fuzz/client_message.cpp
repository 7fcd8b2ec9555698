// Dashboard messages come from any device on a trusted network: parsing and deciding must
// take any bytes, and a decision may carry only what the live state offers.
// Run with -dict=fuzz/client_message.dict -max_len=1100. Mutations are structure-aware
// (JsonMutator.hpp), so inputs stay messages and reach the decisions behind the parser.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "JsonMutator.hpp"
#include "core/base/Json.hpp"
#include "core/protocol/Dispatcher.hpp"

using namespace panelwick;

namespace {

// Finder is on the hide list here, yet liveState() has it running with a window, so messages about
// a hidden app get tried too.
Config configuration() {
    Config c;
    c.switcher = {.hide = {"com.apple.finder"}, .badges = {}, .windows = true, .desktops = true};
    c.pinned = {{.id = "safari", .label = "Safari", .icon = std::nullopt, .action = Action::app("com.apple.Safari")}};
    c.launcherEditable = true;
    c.media = Config::Media{};
    c.volume = true;
    c.recent = Config::Recent{};
    c.meeting = Config::Meeting{};
    c.lights = Config::Lights{};
    c.apps = Config::Apps{.folders = {{"Apps", "/Applications"}, {"Utilities", "/Applications/Utilities"}}};
    return c;
}

// The ids here are repeated by hand in keyValues(). If one changes only here, mutated messages
// stop naming a live record and the checks in fromLive() are rarely reached. The meeting's end is
// 1800 seconds after its start, half an hour.
LiveState liveState() {
    using namespace std::chrono_literals;
    return {
        .apps = {{"com.apple.Safari", "Safari", true, false, "3"}, {"com.apple.finder", "Finder", false, false, {}}},
        .edgeProfiles = {{"Default", "Work", {}}, {"Profile 1", "Home", {}}},
        .installed = {{"com.apple.Notes", "Notes"}, {"com.apple.Calculator", "Calculator"}},
        .recent = {{.id = "fd9e44fd57d8954b", .path = "/Users/ann/OneDrive/Plan.docx", .name = "Plan",
                    .folder = "OneDrive", .kind = "docx", .used = 1700000000}},
        .lights = {{.id = "63a743abc831f2cf", .name = "Desk", .host = "192.168.1.20", .port = 9123,
                    .state = LightState(true, 40, 200)}},
        .windows = {{.id = "3b65ef49ef4dead0", .bundleID = "com.apple.Safari", .title = "Inbox", .app = "Safari"},
                    {.id = "2222222222222222", .bundleID = "com.apple.finder", .title = "Home", .app = "Finder"}},
        .browser = Browser{"edge", "com.microsoft.edgemac", "Microsoft Edge", "Microsoft Edge"},
        .nextMeeting = UpcomingMeeting{.title = "Standup", .start = UpcomingMeeting::Time(1700000000s),
                                       .end = UpcomingMeeting::Time(1700001800s),
                                       .join = "https://teams.microsoft.com/l/meetup-join/19%3ameeting"},
        .focusReady = true,
        .newItems = {{"com.microsoft.Word", "New document"}},
    };
}

// Compares whole records with ==, so a command with a live id but, say, another path does not
// count as found.
template <typename T>
bool contains(const std::vector<T>& items, const T& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// What a command carries must be the live state's own record.
bool fromLive(const Command& command, const LiveState& live) {
    if (const auto* c = std::get_if<Command::OpenRecent>(&command.value)) return contains(live.recent, c->file);
    if (const auto* c = std::get_if<Command::Light>(&command.value)) return contains(live.lights, c->light);
    if (const auto* c = std::get_if<Command::RaiseWindow>(&command.value)) return contains(live.windows, c->window);
    if (const auto* c = std::get_if<Command::EdgeProfile>(&command.value)) return contains(live.edgeProfiles, c->profile);
    if (const auto* c = std::get_if<Command::NewItem>(&command.value)) return contains(live.newItems, c->item);
    // Other commands pass unchecked. A new command that carries a record from the live state needs
    // its own line above, or a made-up record would go unnoticed.
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and kept for the whole run. Both are const, so every input is
    // decided against the same configuration and state.
    static const Dispatcher dispatcher(configuration(), {{"com.apple.Notes", "Notes"}});
    static const LiveState live = liveState();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto message = ClientMessage::parse(text);
    if (message && text.size() > ClientMessage::maxBytes) std::abort();
    // With the lock flag set, the answer must be `locked` for any bytes, even ones that do not
    // parse: the lock comes before every other reason to refuse.
    if (dispatcher.decide(text, true, live).refusal() != Refusal::locked) std::abort();

    const Decision decision = dispatcher.decide(text, false, live);
    // Holds in both directions: text that parse() rejects must be refused as malformed, and text
    // it accepts may be refused only for some other reason. This keeps the parser and the
    // dispatcher from disagreeing about what a message is.
    if ((decision.refusal() == Refusal::malformed) != !message) std::abort();
    if (const Command* command = decision.command()) {
        if (!fromLive(*command, live)) std::abort();
        // The summary may carry text from the message or the live state, so a line feed in it
        // could forge a second log entry. The fixed epoch time keeps the line the same for the
        // same input.
        const std::string line =
            ActionLog::line(std::chrono::system_clock::time_point{}, "local", command->summary(), "ok");
        if (line.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}

// ---- The structure-aware mutator

namespace {

// Each key of the message shape with values that pass, values at and past its bounds, and
// near misses, taken from the live state above.
const std::vector<fuzzing::KeyValues>& keyValues() {
    using V = json::Value;
    // Keys are drawn without regard to the message's type, so a volume message may gain a
    // brightness. One key can serve several types: `id` holds the pinned, recent, light and window
    // ids, then the recent id in capitals, one character short and one too long. In `to`,
    // 9223372036854775807 is the largest signed 64-bit integer, 5.0 is a whole number written as a
    // float, and 1e300 fits no 64-bit integer.
    static const std::vector<fuzzing::KeyValues> table{
        {"type", {"action", "app", "edge", "launcher", "volume", "recent", "light", "window", "desktop", "launch",
                  "folder", "capture", "awake", "new", "desktops", "library", "lock", "join", "focus", "Action",
                  "", "lock "}},
        {"id", {"safari", "fd9e44fd57d8954b", "63a743abc831f2cf", "3b65ef49ef4dead0", "2222222222222222",
                "FD9E44FD57D8954B", "fd9e44fd57d8954", "fd9e44fd57d8954b0", std::string(64, 'a'),
                std::string(65, 'a'), "a b", ""}},
        {"verb", {"activate", "hide", "quit", "windows", "Activate", ""}},
        {"bundleID", {"com.apple.Safari", "com.apple.finder", "com.apple.Notes", "com.apple.Calculator",
                      "com.microsoft.Word", "com..apple", ".com.apple", "safari", "com.apple.Safari\n"}},
        {"folder", {"Default", "Profile 1", ".x", "-x", "", std::string(65, 'p')}},
        {"op", {"add", "remove", "move", "list", "Add", ""}},
        {"to", {0, 11, 12, 47, 48, -1, V(std::int64_t{9223372036854775807}), 5.0, 1e300}},
        {"level", {0, 50, 100, 101, -1, 50.5, "50"}},
        {"on", {true, false}},
        {"brightness", {1, 40, 100, 0, 101}},
        {"temperature", {143, 200, 344, 142, 345}},
        {"move", {"left", "right", "overview", "up"}},
        {"kind", {"screen", "tools", "window"}},
    };
    return table;
}

}  // namespace

// libFuzzer calls this in place of its own mutations; mutateJSON falls back to those for a share
// of the calls and when the edited text would exceed maxSize.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    // One small start is enough, as the edits build the rest: from {"type":"lock"}, one edit
    // setting `type` to volume and another setting `level` to 100 give a full volume message.
    // Since it is no array, an array input that grows from it gains an empty object.
    static const std::vector<json::Value> starts{json::Value{{"type", "lock"}}};
    return fuzzing::mutateJSON(data, size, maxSize, seed, keyValues(), starts);
}
