// Dashboard messages come from any device on a trusted network: parsing and deciding must
// take any bytes, and a decision may carry only what the live state offers.
// Run with -dict=fuzz/client_message.dict -max_len=1100 to reach the message types quickly.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/protocol/Dispatcher.hpp"

using namespace panelwick;

namespace {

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
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Dispatcher dispatcher(configuration(), {{"com.apple.Notes", "Notes"}});
    static const LiveState live = liveState();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto message = ClientMessage::parse(text);
    if (message && text.size() > ClientMessage::maxBytes) std::abort();
    if (dispatcher.decide(text, true, live).refusal() != Refusal::locked) std::abort();

    const Decision decision = dispatcher.decide(text, false, live);
    if ((decision.refusal() == Refusal::malformed) != !message) std::abort();
    if (const Command* command = decision.command()) {
        if (!fromLive(*command, live)) std::abort();
        const std::string line =
            ActionLog::line(std::chrono::system_clock::time_point{}, "local", command->summary(), "ok");
        if (line.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
