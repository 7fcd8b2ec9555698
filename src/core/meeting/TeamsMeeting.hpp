// The meeting app's commands and the meeting records the dashboard shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace panelwick {

enum class MeetingCommand {
    mute, camera, hand, blur, leave,
    reactLike, reactLove, reactApplause, reactLaugh, reactWow,
};

namespace MeetingCommands {
std::span<const MeetingCommand> allCases();
std::string_view rawValue(MeetingCommand);
std::optional<MeetingCommand> fromRaw(std::string_view);
// The reaction's word on the meeting app's control interface; none for the other five.
std::optional<std::string_view> reaction(MeetingCommand);
}  // namespace MeetingCommands

// The meeting state, as the meeting control publishes it.
struct MeetingView {
    bool live = false;
    bool inMeeting = false;
    bool muted = false;
    bool camera = false;
    bool hand = false;
    bool blurred = false;
    bool recording = false;
    bool reactions = false;
    bool known = false;
    bool operator==(const MeetingView&) const = default;
    // A call is under way: in a meeting that is live or known.
    bool inCall() const { return inMeeting && (live || known); }
};

struct NextMeetingView {
    std::string title;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool canJoin = false;
    bool operator==(const NextMeetingView&) const = default;
};

// One calendar event that may be the next meeting.
struct UpcomingMeeting {
    using Time = std::chrono::system_clock::time_point;
    std::string title;
    Time start;
    Time end;
    std::optional<std::string> join{};  // the absolute text of the join link
    bool operator==(const UpcomingMeeting&) const = default;
    NextMeetingView view() const;
};

// What the agent knows of the meeting app: its control interface on loopback, its
// keyboard shortcuts and the ids and labels of its buttons.
namespace TeamsAPI {

inline constexpr std::uint16_t port = 8124;
inline constexpr std::size_t maxMessage = 8192;
inline constexpr std::size_t maxToken = 128;

// The meeting app's desktop ids on Linux: its own builds and its installed web-app forms.
bool isMeetingApp(std::string_view desktopID);
// Whether a window's class hint (class or instance part) names the meeting app: one of its
// desktop ids, ASCII case ignored, or the browser's class for its installed web app
// ("crx_<app id>").
bool isMeetingWindow(std::string_view windowClass, std::string_view windowInstance);

inline constexpr std::string_view microphoneIdentifiers[] = {"microphone-button", "mic-button"};
inline constexpr std::string_view cameraIdentifiers[] = {"video-button", "camera-button"};
inline constexpr std::string_view handIdentifiers[] = {"raisehands-button", "raisehand-button"};
inline constexpr std::string_view reactionMenuIdentifiers[] = {"reaction-menu-button", "reactions-menu-button",
                                                               "reaction-button"};

struct StateUpdate {
    MeetingView view;
    bool operator==(const StateUpdate&) const = default;
};
struct TokenRefresh {
    std::string token;
    bool operator==(const TokenRefresh&) const = default;
};
struct Other {
    bool operator==(const Other&) const = default;
};
// One message from the control interface: a meeting update, a new client token, or
// anything else (malformed, too long, a bad token, no meeting state, another kind).
using Incoming = std::variant<StateUpdate, TokenRefresh, Other>;

// 1 to 128 bytes, each an ASCII letter, digit or "-".
bool isValidToken(std::string_view token);
// The control interface's address, with the token when it is valid (else an empty one).
std::string address(const std::optional<std::string>& token, std::uint16_t port = TeamsAPI::port);
// One command message, {"action":...,"parameters":...,"requestId":id}.
std::string request(MeetingCommand command, std::int64_t id);
Incoming parse(std::string_view text);

// The reaction's button id; none for the five other commands.
std::optional<std::string_view> buttonIdentifier(MeetingCommand);
// The letter the app's shortcut takes with Ctrl+Shift; none for the reactions.
std::optional<std::string_view> shortcutKey(MeetingCommand);

// What a button's label (title and description) shows; none when it does not tell.
std::optional<bool> muted(std::string_view label);
std::optional<bool> handUp(std::string_view label);
std::optional<bool> cameraOn(std::string_view label);

}  // namespace TeamsAPI

}  // namespace panelwick
