// The dashboard protocol: client messages, the dashboard state, server messages and the
// live state the dispatcher decides from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/browser/EdgeProfiles.hpp"
#include "core/quick/Extras.hpp"
#include "core/base/Json.hpp"
#include "core/apps/LauncherApp.hpp"
#include "core/apps/LauncherEdit.hpp"
#include "core/lights/Lights.hpp"
#include "core/media/NowPlaying.hpp"
#include "core/recent/RecentFiles.hpp"
#include "core/system/SystemStats.hpp"
#include "core/meeting/TeamsMeeting.hpp"
#include "core/apps/Windows.hpp"

namespace panelwick {

// What a dashboard may ask of a running app.
enum class AppVerb { activate, hide, quit, windows };

namespace AppVerbs {
// The texts are those used in the JSON "verb" key. fromRaw gives nullopt for a text outside the
// table, which makes parse refuse the message.
std::span<const AppVerb> allCases();
std::string_view rawValue(AppVerb);
std::optional<AppVerb> fromRaw(std::string_view);
}  // namespace AppVerbs

// One parsed dashboard message.
struct ClientMessage {
    struct Action {
        std::string id{};
        bool operator==(const Action&) const = default;
    };
    struct App {
        // Has no default, since parse builds an App only once it holds both a known verb and a
        // valid bundle id.
        AppVerb verb;
        std::string bundleID{};
        bool operator==(const App&) const = default;
    };
    struct Edge {
        std::string folder{};
        bool operator==(const Edge&) const = default;
    };
    struct Launcher {
        LauncherEdit edit;
        bool operator==(const Launcher&) const = default;
    };
    struct Volume {
        // From 0 to 100 when it comes from parse; the type itself does not enforce that.
        std::int64_t level;
        bool operator==(const Volume&) const = default;
    };
    // Names the file by its short id, not by a path. Only the form was checked, so the id may
    // match no file that is currently listed.
    struct Recent {
        std::string id{};
        bool operator==(const Recent&) const = default;
    };
    struct Light {
        std::string id{};
        // After parse at least one field is set and those set are in range. An empty field was not
        // mentioned by the client.
        LightChange change;
        bool operator==(const Light&) const = default;
    };
    struct Window {
        std::string id{};
        bool operator==(const Window&) const = default;
    };
    struct Desktop {
        DesktopMove move;
        bool operator==(const Desktop&) const = default;
    };
    struct Launch {
        std::string bundleID{};
        bool operator==(const Launch&) const = default;
    };
    struct Folder {
        // Read from the JSON key "to" and limited to 0 to 11. Compare it with the actual number of
        // folders before indexing.
        std::int64_t index;
        bool operator==(const Folder&) const = default;
    };
    struct Capture {
        CaptureKind kind;
        bool operator==(const Capture&) const = default;
    };
    struct Awake {
        // The state asked for, not a toggle: false is a request of its own.
        bool on;
        bool operator==(const Awake&) const = default;
    };
    // Distinct from the labelled NewItem of the enclosing namespace, which this name hides inside
    // ClientMessage.
    struct NewItem {
        std::string bundleID{};
        bool operator==(const NewItem&) const = default;
    };
    // This and the next four have no fields; which alternative is held is the whole message.
    struct Desktops {
        bool operator==(const Desktops&) const = default;
    };
    struct Library {
        bool operator==(const Library&) const = default;
    };
    struct Lock {
        bool operator==(const Lock&) const = default;
    };
    struct Join {
        bool operator==(const Join&) const = default;
    };
    struct Focus {
        bool operator==(const Focus&) const = default;
    };

    // A new alternative also needs a branch in parse, which otherwise answers nullopt for its type
    // text.
    std::variant<Action, App, Edge, Launcher, Volume, Recent, Light, Window, Desktop, Launch,
                 Folder, Capture, Awake, NewItem, Desktops, Library, Lock, Join, Focus>
        value;
    bool operator==(const ClientMessage&) const = default;

    // Longest message text read, in UTF-8 bytes.
    static constexpr std::size_t maxBytes = 1024;
    // Checks shape and bounds only; none for anything malformed. Never throws.
    static std::optional<ClientMessage> parse(std::string_view text);
};

// A running app in the switcher.
struct AppInfo {
    std::string bundleID{};
    std::string name{};
    bool frontmost = false;
    bool hidden = false;
    // When empty, the key is left out of the JSON altogether.
    std::optional<std::string> badge{};
    bool operator==(const AppInfo&) const = default;
};

// A pinned or launcher button as shown.
struct ButtonView {
    std::string id{};
    std::string label{};
    std::optional<std::string> icon{};  // the configured icon or "app:<bundle id>"
    bool operator==(const ButtonView&) const = default;
};

// The music panel.
struct MediaView {
    std::string player{};
    std::string icon{};
    bool playing = false;
    std::optional<std::string> title{};
    std::optional<std::string> artist{};
    std::optional<std::string> album{};
    std::optional<std::string> art{};  // served under "/art/<art>"
    std::optional<std::int64_t> duration{};
    std::optional<std::int64_t> position{};
    bool operator==(const MediaView&) const = default;
};

// Everything a dashboard shows.
struct Snapshot {
    std::vector<AppInfo> apps{};
    std::vector<ButtonView> pinned{};
    std::vector<ButtonView> launcher{};
    bool launcherEditable = false;
    std::vector<EdgeProfile> edge{};
    std::optional<MediaView> media{};
    std::optional<std::int64_t> volume{};
    std::optional<std::vector<RecentView>> recent{};
    std::optional<MeetingView> meeting{};
    std::optional<std::vector<LightView>> lights{};
    std::optional<bool> windowLists{};
    std::optional<bool> desktops{};
    std::optional<bool> overview{};  // true where the session has an overview to open
    std::optional<std::vector<std::string>> folders{};
    std::optional<bool> lockButton{};
    std::optional<BrowserView> browser{};
    std::optional<NextMeetingView> next{};
    std::optional<QuickView> quick{};
    std::optional<std::vector<NewItem>> newItems{};
    std::optional<bool> system{};
    std::optional<bool> turnToCall{};
    bool operator==(const Snapshot&) const = default;
};

// Every message the agent sends to a dashboard.
struct ServerMessage {
    struct State {
        // Its members are written at the top level of the message, next to "type".
        Snapshot snapshot;
        bool operator==(const State&) const = default;
    };
    struct Installed {
        std::vector<LauncherApp> apps{};
        bool operator==(const Installed&) const = default;
    };
    struct Windows {
        // Tells the dashboard which app the list belongs to. The Desktops message has none, as
        // each window carries its own bundle id.
        std::string bundleID{};
        std::vector<WindowView> windows{};
        bool operator==(const Windows&) const = default;
    };
    struct Desktops {
        std::vector<WindowView> windows{};
        bool operator==(const Desktops&) const = default;
    };
    struct Library {
        std::vector<LauncherApp> apps{};
        bool operator==(const Library&) const = default;
    };
    struct System {
        SystemView stats;
        bool operator==(const System&) const = default;
    };
    struct Locked {
        bool operator==(const Locked&) const = default;
    };
    struct Heartbeat {
        bool operator==(const Heartbeat&) const = default;
    };
    // How one message of a session ended, in the action log's words ("ok", "failed",
    // "refused: unknownApp" ...): sent to that session alone, one for each message it sent.
    struct Outcome {
        std::string text{};
        bool operator==(const Outcome&) const = default;
    };

    std::variant<State, Installed, Windows, Desktops, Library, System, Locked, Heartbeat, Outcome> value;
    bool operator==(const ServerMessage&) const = default;

    static ServerMessage locked() { return {Locked{}}; }
    static ServerMessage heartbeat() { return {Heartbeat{}}; }
    static ServerMessage outcome(std::string text) { return {Outcome{std::move(text)}}; }

    // Compact JSON, keys ascending at every depth, absent optionals left out. Never fails.
    std::string json() const;
    // The same, appended to `out`.
    void writeTo(std::string& out) const;
};

// What the watchers and controllers see at one moment; never leaves the process.
struct LiveState {
    std::vector<AppInfo> apps{};
    std::vector<EdgeProfile> edgeProfiles{};
    std::vector<LauncherApp> installed{};
    std::optional<NowPlaying> nowPlaying{};
    std::optional<std::string> art{};
    std::optional<std::int64_t> volume{};
    std::vector<RecentFile> recent{};
    std::optional<MeetingView> meeting{};
    std::vector<Light> lights{};
    std::vector<AppWindow> windows{};
    std::optional<Browser> browser{};
    std::optional<UpcomingMeeting> nextMeeting{};
    bool focusReady = false;
    bool awake = false;
    bool overview = false;  // the session has an overview of its Desktops
    // The labelled catalogue records, of the same type as in Snapshot.
    std::vector<NewItem> newItems{};
    bool operator==(const LiveState&) const = default;
};

}  // namespace panelwick
