// The next-meeting tile's rules: which calendar event shows, and which links in it may
// be opened as a join link.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/meeting/TeamsMeeting.hpp"
#include "core/base/Url.hpp"

namespace panelwick {

namespace NextMeeting {
// Only meetings that start within this are considered.
inline constexpr std::chrono::seconds horizon{86400};
// A meeting not yet started takes over from one under way when it starts within this.
inline constexpr std::chrono::seconds handover{300};

// The meeting to show: the one under way that started last, until a later one is at
// most `handover` away; else the next one within `horizon`. None when nothing qualifies.
std::optional<UpcomingMeeting> pick(const std::vector<UpcomingMeeting>& meetings, UpcomingMeeting::Time now);
}  // namespace NextMeeting

namespace MeetingLinks {
inline constexpr std::size_t maxLinkLength = 2048;
inline constexpr std::size_t searchedCharacters = 20000;

inline constexpr std::string_view teamsWorkHost = "teams.microsoft.com";
inline constexpr std::string_view teamsPersonalHost = "teams.live.com";
inline constexpr std::string_view googleMeetHost = "meet.google.com";
inline constexpr std::string_view zoomDomain = "zoom.us";
inline constexpr std::string_view webexDomain = "webex.com";

// The first acceptable meeting link written in the texts, searched in order (the first
// 20000 characters of each); its text as written.
std::optional<std::string> find(const std::vector<std::string>& texts);

// Whether the link may be opened: https, no user info or port, at most 2048 characters,
// on one of the five meeting services with a path that service uses for meetings.
bool isAllowed(const Url&);
bool isAllowed(std::string_view link);

// The Teams app's form ("msteams:") of a Teams work link whose path starts "/l/";
// none for any other link.
std::optional<std::string> teamsAppURL(const Url&);
std::optional<std::string> teamsAppURL(std::string_view link);
}  // namespace MeetingLinks

}  // namespace panelwick
