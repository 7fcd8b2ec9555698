// The meeting app's commands and the meeting records the dashboard shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace panelwick {

enum class MeetingCommand {
    mute, camera, hand, blur, leave,
    reactLike, reactLove, reactApplause, reactLaugh, reactWow,
};

namespace MeetingCommands {
std::span<const MeetingCommand> allCases();
std::string_view rawValue(MeetingCommand);
std::optional<MeetingCommand> fromRaw(std::string_view);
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
    std::optional<std::string> join;  // the absolute text of the join link
    bool operator==(const UpcomingMeeting&) const = default;
    NextMeetingView view() const;
};

}  // namespace panelwick
