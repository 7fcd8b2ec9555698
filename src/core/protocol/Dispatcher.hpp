// The dispatcher: the configuration turned into action tables and capability flags, the
// decision of each dashboard message, and every outbound message.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config/Config.hpp"
#include "core/protocol/Protocol.hpp"

namespace panelwick {

// One thing a dashboard asked for, carrying the live records it acts on. Where a message
// carries all a command needs, the command is that message's own type.
struct Command {
    struct Run {
        std::string id{};
        panelwick::Action action;
        bool operator==(const Run&) const = default;
    };
    using App = ClientMessage::App;
    struct EdgeProfile {
        panelwick::EdgeProfile profile;
        bool operator==(const EdgeProfile&) const = default;
    };
    using EditLauncher = ClientMessage::Launcher;
    using Volume = ClientMessage::Volume;
    struct OpenRecent {
        RecentFile file;
        bool operator==(const OpenRecent&) const = default;
    };
    struct Light {
        panelwick::Light light;
        LightChange change;
        bool operator==(const Light&) const = default;
    };
    struct RaiseWindow {
        AppWindow window;
        bool operator==(const RaiseWindow&) const = default;
    };
    using Desktop = ClientMessage::Desktop;
    struct OpenFolder {
        Config::Apps::Folder folder;
        bool operator==(const OpenFolder&) const = default;
    };
    struct JoinMeeting {
        std::string url{};  // the live meeting's join link, already allowed
        bool operator==(const JoinMeeting&) const = default;
    };
    struct Focus {
        std::string shortcut{};
        bool operator==(const Focus&) const = default;
    };
    using Capture = ClientMessage::Capture;
    using Awake = ClientMessage::Awake;
    struct NewItem {
        panelwick::NewItem item;
        bool operator==(const NewItem&) const = default;
    };
    struct ListInstalled {
        bool operator==(const ListInstalled&) const = default;
    };
    using ListDesktops = ClientMessage::Desktops;
    using ListLibrary = ClientMessage::Library;
    using LockMac = ClientMessage::Lock;

    std::variant<Run, App, EdgeProfile, EditLauncher, Volume, OpenRecent, Light, RaiseWindow,
                 Desktop, OpenFolder, JoinMeeting, Focus, Capture, Awake, NewItem, ListInstalled,
                 ListDesktops, ListLibrary, LockMac>
        value;
    bool operator==(const Command&) const = default;

    // The action-log wording of the command.
    std::string summary() const;
};

// Why a message was not accepted; the raw value is the case name.
enum class Refusal {
    locked, malformed, unknownAction, unknownApp, unknownProfile,
    unknownFile, unknownLight, unknownWindow, notEditable,
};

namespace Refusals {
std::span<const Refusal> allCases();
std::string_view rawValue(Refusal);
std::optional<Refusal> fromRaw(std::string_view);
}  // namespace Refusals

// A command, or the refusal of the message.
struct Decision {
    std::variant<Command, Refusal> value;
    bool operator==(const Decision&) const = default;
    const Command* command() const { return std::get_if<Command>(&value); }
    std::optional<Refusal> refusal() const {
        if (const auto* r = std::get_if<Refusal>(&value)) return *r;
        return std::nullopt;
    }
};

namespace ActionLog {
// "<ISO 8601 UTC>  <device>  <what>  <outcome>", line feeds inside the fields made spaces;
// no line end.
std::string line(std::chrono::system_clock::time_point date, std::string_view device,
                 std::string_view what, std::string_view outcome);
}  // namespace ActionLog

// Built anew on every apply of the configuration and never changed afterwards.
struct Dispatcher {
    static constexpr std::string_view spotifyBundleID = "com.spotify.client";

    std::map<std::string, Action> actions;
    std::vector<ButtonView> pinned{};
    std::vector<ButtonView> launcher{};
    std::vector<std::string> launcherBundleIDs{};
    bool launcherEditable = false;
    std::set<std::string> hidden;
    std::set<std::string> configBundleIDs;
    bool hasMedia = false;
    bool hasVolume = false;
    bool hasRecent = false;
    bool hasMeeting = false;
    bool hasLights = false;
    bool hasWindows = false;
    bool hasDesktops = false;
    bool hasLockButton = false;
    bool hasNextMeeting = false;
    std::optional<std::string> focusShortcut{};
    bool hasCapture = false;
    bool hasKeepAwake = false;
    bool hasNewItems = false;
    bool hasSystem = false;
    bool turnsToCall = false;
    std::optional<std::vector<Config::Apps::Folder>> folders{};

    Dispatcher(const Config& config, const std::vector<LauncherApp>& launcherApps);

    bool hasLibrary() const { return folders.has_value(); }
    // The running apps the switcher shows, in the given order.
    std::vector<AppInfo> visible(const std::vector<AppInfo>& apps) const;

    // Never throws; reads only its arguments.
    Decision decide(std::string_view text, bool locked, const LiveState& live) const;

    ServerMessage outbound(bool locked, const LiveState& live) const;
    ServerMessage windowsMessage(bool locked, const std::string& bundleID, const LiveState& live) const;
    ServerMessage desktopsMessage(bool locked, const LiveState& live) const;
    ServerMessage libraryMessage(bool locked, const LiveState& live) const;
    ServerMessage installedMessage(bool locked, const LiveState& live) const;
    std::optional<ServerMessage> systemMessage(bool locked, const SystemView& stats) const;

    bool operator==(const Dispatcher&) const = default;

private:
    bool isShown(std::string_view bundleID, const std::vector<AppInfo>& apps) const;
    // One message of each kind, parsed and unlocked.
    Decision decide(const ClientMessage::Action&, const LiveState&) const;
    Decision decide(const ClientMessage::App&, const LiveState&) const;
    Decision decide(const ClientMessage::Edge&, const LiveState&) const;
    Decision decide(const ClientMessage::Launcher&, const LiveState&) const;
    Decision decide(const ClientMessage::Volume&, const LiveState&) const;
    Decision decide(const ClientMessage::Recent&, const LiveState&) const;
    Decision decide(const ClientMessage::Light&, const LiveState&) const;
    Decision decide(const ClientMessage::Window&, const LiveState&) const;
    Decision decide(const ClientMessage::Desktop&, const LiveState&) const;
    Decision decide(const ClientMessage::Launch&, const LiveState&) const;
    Decision decide(const ClientMessage::Folder&, const LiveState&) const;
    Decision decide(const ClientMessage::Capture&, const LiveState&) const;
    Decision decide(const ClientMessage::Awake&, const LiveState&) const;
    Decision decide(const ClientMessage::NewItem&, const LiveState&) const;
    Decision decide(const ClientMessage::Desktops&, const LiveState&) const;
    Decision decide(const ClientMessage::Library&, const LiveState&) const;
    Decision decide(const ClientMessage::Lock&, const LiveState&) const;
    Decision decide(const ClientMessage::Join&, const LiveState&) const;
    Decision decide(const ClientMessage::Focus&, const LiveState&) const;
    Snapshot snapshot(const LiveState& live) const;
};

}  // namespace panelwick
