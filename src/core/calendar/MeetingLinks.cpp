/*
 * Chooses which calendar event to show, turns it into display values, and decides which URLs count
 * as join links. Picking filters the events, sorts the rest, then weighs the next one against one
 * under way. A link returned by find or rewritten by teamsAppURL has first passed isAllowed(const
 * Url&), so the host and path rules sit in that one function. Nothing is kept between calls.
 */
#include "core/calendar/MeetingLinks.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#include "core/base/Text.hpp"

namespace panelwick {

NextMeetingView UpcomingMeeting::view() const {
    std::string shown = title;
    // Line breaks become spaces before the trim, so a title of nothing but breaks and blanks ends
    // up empty and gets the fallback word.
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    shown = text::trimSpacesAndTabs(shown);
    if (shown.empty()) shown = "Meeting";
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // The cut to 80 follows the trim, so leading blanks do not use up the allowance.
    return NextMeetingView{
        .title = text::prefix(shown, 80),
        .start = duration_cast<seconds>(start.time_since_epoch()).count(),
        .end = duration_cast<seconds>(end.time_since_epoch()).count(),
        .canJoin = join.has_value(),
    };
}

namespace {

// NFC, so that titles compare by what they spell rather than how it was encoded.
// UTF-8 bytes compare in code-point order.
std::string sortKey(std::string_view title) {
    // utf8proc_map reports an error on malformed UTF-8, so the title is repaired first.
    const std::string valid = text::repairUTF8(title);
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()), static_cast<utf8proc_ssize_t>(valid.size()),
                     &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc allocates the result with malloc. Taking ownership before the length check covers
    // the early return too.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    if (length < 0) return valid;
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

}  // namespace

std::optional<UpcomingMeeting> NextMeeting::pick(const std::vector<UpcomingMeeting>& meetings,
                                                 UpcomingMeeting::Time now) {
    struct Kept {
        const UpcomingMeeting* meeting;
        std::string key;
    };
    std::vector<Kept> kept;
    for (const UpcomingMeeting& m : meetings) {
        // The bounds are strict: a meeting ending exactly now, or starting exactly 24 hours ahead,
        // is dropped, as is one with no positive length. Kept points into the caller's vector,
        // which outlives this call.
        if (m.end > now && m.start < now + horizon && m.end > m.start) kept.push_back({&m, sortKey(m.title)});
    }
    // Both searches below rely on this order. Meetings equal in start, end and title keep their
    // input order.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.meeting->start != b.meeting->start) return a.meeting->start < b.meeting->start;
        if (a.meeting->end != b.meeting->end) return a.meeting->end < b.meeting->end;
        return a.key < b.key;
    });

    auto upcoming = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.meeting->start > now; });
    // The limit is inclusive: at 09:55:00 a 10:00 meeting is 300 seconds away and takes over; a
    // second earlier it is 301 and one under way stays.
    if (upcoming != kept.end() && upcoming->meeting->start - now <= handover) return *upcoming->meeting;
    // Searching backwards finds the latest start, and among equal starts the latest end. Ended
    // meetings were already filtered out.
    auto underWay =
        std::find_if(kept.rbegin(), kept.rend(), [&](const Kept& k) { return k.meeting->start <= now; });
    if (underWay != kept.rend()) return *underWay->meeting;
    if (upcoming != kept.end()) return *upcoming->meeting;
    return std::nullopt;
}

namespace MeetingLinks {

namespace {

constexpr std::string_view scheme = "https://";
constexpr std::string_view terminators = " \t\n\r<>\"')]}|\\^`";

bool isSubdomainOf(std::string_view host, std::string_view domain) {
    // The dot before the domain is required: "us02web.zoom.us" passes, "notzoom.us" does not. The
    // strict size test also keeps the index from wrapping below zero.
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::optional<std::string> find(const std::vector<std::string>& texts) {
    for (const std::string& whole : texts) {
        const std::string considered = text::prefix(whole, searchedCharacters);
        // The first terminator at or after the last occurrence; reused while it lies ahead.
        std::size_t terminator = 0;
        // A rejected candidate does not end the search. It resumes just past the scheme, so a link
        // embedded in another link's query is tried on its own too.
        for (std::size_t at = considered.find(scheme); at != std::string::npos;
             at = considered.find(scheme, at + scheme.size())) {
            if (terminator <= at) {
                terminator = considered.find_first_of(terminators, at);
                if (terminator == std::string::npos) terminator = considered.size();
            }
            std::string_view candidate = std::string_view(considered).substr(at, terminator - at);
            while (!candidate.empty() && (candidate.back() == '.' || candidate.back() == ',' || candidate.back() == ';'))
                candidate.remove_suffix(1);
            if (candidate.size() > maxLinkLength) continue;
            if (auto url = Url::parse(candidate); url && isAllowed(*url)) return url->text;
        }
    }
    return std::nullopt;
}

bool isAllowed(const Url& url) {
    if (url.text.size() > maxLinkLength) return false;
    if (url.scheme != "https") return false;
    if (url.user || url.password || url.port) return false;
    if (!url.host || url.host->empty()) return false;
    const std::string& host = *url.host;
    // Decoded, so a percent-escaped letter in the path compares as the letter it stands for.
    const std::string path = url.decodedPath();

    if (host == teamsWorkHost) return path.starts_with("/l/meetup-join/") || path.starts_with("/meet/");
    if (host == teamsPersonalHost) return path.starts_with("/meet/");
    if (host == googleMeetHost) return path.size() > 1;
    if (host == zoomDomain || isSubdomainOf(host, zoomDomain))
        return path.starts_with("/j/") || path.starts_with("/my/") || path.starts_with("/w/");
    // Unlike zoom.us, the bare domain does not match here; a subdomain is needed, and something
    // after the first slash.
    if (isSubdomainOf(host, webexDomain)) return path.size() > 1;
    return false;
}

bool isAllowed(std::string_view link) {
    if (link.size() > maxLinkLength) return false;
    auto url = Url::parse(link);
    return url && isAllowed(*url);
}

std::optional<std::string> teamsAppURL(const Url& url) {
    if (!isAllowed(url)) return std::nullopt;
    // The host can be dereferenced because isAllowed refuses a URL without one. Cutting the five
    // letters of "https" leaves "://teams.microsoft.com/l/...", to which "msteams" is prefixed.
    if (*url.host != teamsWorkHost || !url.decodedPath().starts_with("/l/")) return std::nullopt;
    // isAllowed made sure the text starts "https".
    auto app = Url::parse("msteams" + url.text.substr(5));
    if (!app) return std::nullopt;
    return app->text;
}

std::optional<std::string> teamsAppURL(std::string_view link) {
    auto url = Url::parse(link);
    if (!url) return std::nullopt;
    return teamsAppURL(*url);
}

}  // namespace MeetingLinks

}  // namespace panelwick
