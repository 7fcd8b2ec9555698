/*
 * Checks which meeting is picked for display, how it is shown, and which join links are accepted,
 * rewritten for the Teams app or found in free text. Meeting times are offsets from one fixed
 * instant, and the picking tests pass that same instant as now, so no result depends on the real
 * clock. Most tests walk a table of inputs and expected results, and name the current row in a
 * trace so that a failure points at it. The link tests build on each other: the search returns
 * only what the allow rules accept.
 */
#include <gtest/gtest.h>

#include "core/calendar/MeetingLinks.hpp"

namespace panelwick {
namespace {

using namespace std::chrono_literals;
using Time = UpcomingMeeting::Time;

// A whole number of seconds, so any fraction in a test time comes from the offset alone. Passed to
// pick() as now, which makes negative offsets the past and 0 exactly now.
const Time base = Time{} + 1'700'000'000s;
Time at(std::chrono::milliseconds offset) { return base + offset; }

// Leaves the link empty, so a test that needs one sets join afterwards. The times are not checked
// against each other, which lets the picking table build meetings of zero and negative length.
UpcomingMeeting meeting(std::string title, std::chrono::milliseconds start, std::chrono::milliseconds end) {
    return UpcomingMeeting{.title = std::move(title), .start = at(start), .end = at(end), .join = std::nullopt};
}

// --- The dashboard form ---

TEST(UpcomingMeetingView, CleansTheTitle) {
    const std::string hundred(100, 'x');
    const std::string emoji = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up with a skin tone: one character
    // Each emoji is 8 bytes and two code points, so 81 of them are 648 bytes and 162 code points.
    // The limit of 80 must count what a reader sees as one character and keep 640 bytes; counting
    // code points would keep 40 emoji, and counting bytes only 10.
    std::string eightyOneEmoji;
    for (int i = 0; i < 81; ++i) eightyOneEmoji += emoji;
    // White space at either end is removed, including the no-break space, and a line break inside
    // becomes a space. A title with nothing left is shown as "Meeting". A long title is cut at 80
    // characters with no mark added.
    const std::pair<std::string, std::string> cases[] = {
        {"Standup", "Standup"},
        {"", "Meeting"},
        {"    ", "Meeting"},
        {"\t \xC2\xA0", "Meeting"},  // tab, space, no-break space
        {"\n", "Meeting"},
        {"Design\nreview", "Design review"},
        {"  Design review \t", "Design review"},
        {hundred, std::string(80, 'x')},
        {eightyOneEmoji, eightyOneEmoji.substr(0, 80 * emoji.size())},
    };
    for (const auto& [title, shown] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(meeting(title, 0ms, 1000ms).view().title, shown);
    }
}

TEST(UpcomingMeetingView, DropsFractionsOfSecondsAndTellsWhetherItCanBeJoined) {
    // With 900 ms and 3999 ms, cutting gives +0 and +3 seconds; rounding would give +1 and +4.
    UpcomingMeeting m = meeting("x", 900ms, 3'999ms);
    EXPECT_EQ(m.view(), (NextMeetingView{.title = "x", .start = 1'700'000'000, .end = 1'700'000'003, .canJoin = false}));
    // The same meeting turns joinable once it has a link, so canJoin follows the join field at the
    // time view() is called.
    m.join = "https://zoom.us/j/1";
    EXPECT_TRUE(m.view().canJoin);
    // Before 1970 the fraction is dropped toward zero too.
    UpcomingMeeting early{.title = "x", .start = Time{} - 1500ms, .end = Time{} - 500ms, .join = std::nullopt};
    // -1500 ms becomes -1 and -500 ms becomes 0. Rounding down would give -2 and -1 instead.
    EXPECT_EQ(early.view().start, -1);
    EXPECT_EQ(early.view().end, 0);
}

// --- Which meeting shows ---

struct PickCase {
    const char* name;
    std::vector<UpcomingMeeting> meetings;
    // Empty when no meeting should be picked.
    std::optional<std::size_t> picked;  // index into meetings
};

TEST(NextMeeting, Picks) {
    // A meeting counts if it ends after now, ends after it starts, and starts less than 86400 s
    // ahead. Among those under way the greatest by start, then end, then title wins; among
    // upcoming ones the least in that same order wins. An upcoming meeting replaces one under way
    // when it starts in 300 s or less: 300 s switches, 300.001 s does not.
    const PickCase cases[] = {
        {"empty", {}, std::nullopt},
        {"all ended", {meeting("a", -3600s, -60s), meeting("b", -60s, 0s)}, std::nullopt},
        {"ends exactly now is dropped", {meeting("a", -60s, 0s)}, std::nullopt},
        {"ends one millisecond after now stays", {meeting("a", -60s, 1ms)}, 0},
        {"zero length", {meeting("a", 60s, 60s)}, std::nullopt},
        {"negative length", {meeting("a", 60s, 30s)}, std::nullopt},
        {"starts exactly at the horizon", {meeting("a", 86400s, 90000s)}, std::nullopt},
        {"starts a second before the horizon", {meeting("a", 86399s, 90000s)}, 0},
        {"next in 20 hours, nothing under way", {meeting("a", 72000s, 75600s)}, 0},
        {"under way, next in 301 s", {meeting("now", -600s, 1200s), meeting("next", 301s, 1800s)}, 0},
        {"under way, next in 300 s", {meeting("now", -600s, 1200s), meeting("next", 300s, 1800s)}, 1},
        {"under way, next in 300.001 s", {meeting("now", -600s, 1200s), meeting("next", 300001ms, 1800s)}, 0},
        {"starting exactly now counts as under way", {meeting("next", 3600s, 7200s), meeting("now", 0s, 600s)}, 1},
        {"two under way from the same instant: the one ending later",
         {meeting("long", -60s, 3600s), meeting("short", -60s, 600s)},
         0},
        {"the one under way that started last", {meeting("late", -60s, 600s), meeting("early", -600s, 3600s)}, 0},
        {"two upcoming with the same start: the one ending first",
         {meeting("long", 60s, 3600s), meeting("short", 60s, 600s)},
         1},
        {"the earliest upcoming, in any input order", {meeting("b", 7200s, 9000s), meeting("a", 3600s, 5400s)}, 1},
        {"same times: the smaller title", {meeting("b", 60s, 600s), meeting("a", 60s, 600s)}, 1},
        {"same times under way: the greater title", {meeting("a", -60s, 600s), meeting("b", -60s, 600s)}, 1},
        {"ended meetings do not hide the next", {meeting("old", -7200s, -3600s), meeting("next", 7200s, 9000s)}, 1},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto picked = NextMeeting::pick(c.meetings, base);
        if (!c.picked) {
            EXPECT_EQ(picked, std::nullopt);
        } else {
            // Stops the test before the empty optional would be read on the next line.
            ASSERT_TRUE(picked.has_value());
            // Compares whole meetings, so the meetings within one row must differ; here their
            // titles do.
            EXPECT_EQ(*picked, c.meetings[*c.picked]);
        }
    }
}

TEST(NextMeeting, TitlesCompareByCodePointsAfterCanonicalComposition) {
    // "é" written decomposed is the same title as "é" composed: they tie, and the input
    // order stands. Composed "é" (U+00E9) sorts after "f".
    const std::string composed = "\xC3\xA9";
    // Three bytes, "e" followed by a combining accent, against two bytes for the composed form.
    // Compared byte by byte it would sort before both "f" and the composed form.
    const std::string decomposed = "e\xCC\x81";
    auto a = meeting(decomposed, 60s, 600s);
    // Only this meeting has a link, so the two stay easy to tell apart although their titles tie.
    // It also shows that a link does not sway the choice: with b first, b wins without one.
    a.join = "https://zoom.us/j/1";
    auto b = meeting(composed, 60s, 600s);
    EXPECT_EQ(NextMeeting::pick({a, b}, base), a);
    EXPECT_EQ(NextMeeting::pick({b, a}, base), b);
    // Once composed, the title is U+00E9, or 233, which is above "f" at 102, so "f" is the smaller
    // title and wins.
    EXPECT_EQ(NextMeeting::pick({meeting(decomposed, 60s, 600s), meeting("f", 60s, 600s)}, base)->title, "f");
    // Code points, not locale: upper case before lower case.
    EXPECT_EQ(NextMeeting::pick({meeting("a", 60s, 600s), meeting("B", 60s, 600s)}, base)->title, "B");
}

// --- Which links may be opened ---

TEST(MeetingLinks, AllowsOnlyMeetingServicePaths) {
    // The scheme must be lower-case https, while the host may use any case. A port or user info
    // refuses the link, even the default port 443 or an empty user name. Zoom accepts its bare
    // domain and subdomains of any depth, Webex only a subdomain, and the match must fall on a
    // dot, so evilzoom.us fails. A query does not stand in for a path: meet.google.com/?authuser=0
    // has nothing after the slash. In the "@" rows the real host is whatever follows the user
    // info, or what precedes the "#" or "?".
    const std::pair<std::string, bool> cases[] = {
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0?context=%7b%7d", true},
        {"https://teams.microsoft.com/meet/123?p=abc", true},
        {"https://TEAMS.Microsoft.com/meet/1", true},
        {"https://teams.microsoft.com/l/chat/0/0", false},
        {"https://teams.microsoft.com/L/meetup-join/x", false},  // paths compare case-sensitively
        {"https://teams.microsoft.com/", false},
        {"https://teams.microsoft.com/l%2Fmeetup-join%2Fx", true},  // the decoded path is compared
        {"https://teams.live.com/meet/9", true},
        {"https://teams.live.com/l/meetup-join/x", false},
        {"https://meet.google.com/abc-defg-hij", true},
        {"https://meet.google.com/", false},
        {"https://meet.google.com", false},
        {"https://meet.google.com/?authuser=0", false},
        {"https://meet.google.com/x", true},
        {"https://zoom.us/j/123", true},
        {"https://us02web.zoom.us/j/123?pwd=x", true},
        {"https://a.b.zoom.us/my/room", true},
        {"https://zoom.us/w/1", true},
        {"https://zoom.us/s/123", false},
        {"https://zoom.us/", false},
        {"https://evilzoom.us/j/1", false},
        {"https://zoom.us.evil.com/j/1", false},
        {"https://company.webex.com/meet/x", true},
        {"https://company.webex.com/", false},
        {"https://webex.com/meet/x", false},
        {"https://notwebex.com/meet/x", false},
        {"https://www.google.com/meet", false},
        // General rules.
        {"http://zoom.us/j/1", false},
        {"HTTPS://zoom.us/j/1", false},
        {"https://zoom.us:443/j/1", false},
        {"https://zoom.us:8443/j/1", false},
        {"https://user@zoom.us/j/1", false},
        {"https://@zoom.us/j/1", false},
        {"https://user:pw@zoom.us/j/1", false},
        {"https://:pw@zoom.us/j/1", false},
        // Tricks that put a meeting host where a careless reader would look.
        {"https://teams.microsoft.com@evil.com/l/meetup-join/x", false},
        {"https://evil.com#@teams.microsoft.com/l/meetup-join/x", false},
        {"https://evil.com?@zoom.us/j/1", false},
        {"https://evil.com\\@zoom.us/j/1", false},
        {"https://zoom.us\\.evil.com/j/1", false},
        {"https://zoom%2eus/j/1", false},
        {"https://meet.google.com./x", false},
        {"https://[::1]/j/1", false},
        {"", false},
        {"zoom.us/j/1", false},
        {"https://zoom.us/j/1 2", false},
    };
    for (const auto& [link, allowed] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(MeetingLinks::isAllowed(link), allowed);
        // Both overloads must give the same answer. A text that does not parse has no Url, so only
        // the string overload is checked for it.
        if (auto url = Url::parse(link)) {
            EXPECT_EQ(MeetingLinks::isAllowed(*url), allowed);
        }
    }
}

TEST(MeetingLinks, RefusesLinksOverTheLengthLimit) {
    const std::string head = "https://zoom.us/j/";
    // The prefix is 18 characters and the digits fill the rest, so this link is exactly at the
    // limit, which is still allowed.
    const std::string longest = head + std::string(MeetingLinks::maxLinkLength - head.size(), '1');
    EXPECT_TRUE(MeetingLinks::isAllowed(longest));
    EXPECT_FALSE(MeetingLinks::isAllowed(longest + "1"));
    // The limit belongs to MeetingLinks and not to parsing: the longer link still parses, and the
    // Url overload must refuse it by itself.
    EXPECT_FALSE(MeetingLinks::isAllowed(*Url::parse(longest + "1")));
}

TEST(MeetingLinks, TeamsAppForm) {
    // Only the scheme changes; host capitals, percent escapes, query and fragment are kept as
    // written. Being allowed is not enough: the /meet/ links pass isAllowed but have no app form.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting%40thread.v2/0?context=%7b%7d#x",
         "msteams://teams.microsoft.com/l/meetup-join/19%3ameeting%40thread.v2/0?context=%7b%7d#x"},
        {"https://Teams.Microsoft.com/l/meetup-join/a", "msteams://Teams.Microsoft.com/l/meetup-join/a"},
        {"https://teams.microsoft.com/meet/123", std::nullopt},
        {"https://teams.live.com/meet/123", std::nullopt},
        {"https://zoom.us/j/1", std::nullopt},
        {"https://teams.microsoft.com/l/chat/0", std::nullopt},  // not allowed at all
        {"https://teams.microsoft.com:443/l/meetup-join/a", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& [link, app] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(MeetingLinks::teamsAppURL(link), app);
    }
}

// --- Finding a link in an event's texts ---

struct FindCase {
    const char* name;
    std::vector<std::string> texts;
    std::optional<std::string> found;
};

TEST(MeetingLinks, FindsTheFirstAcceptableLink) {
    const std::string teams = "https://teams.microsoft.com/l/meetup-join/19%3ameeting%40thread.v2/0";
    const std::string zoom = "https://zoom.us/j/123";
    const FindCase cases[] = {
        {"nothing", {}, std::nullopt},
        {"no link", {"Room 4", ""}, std::nullopt},
        {"a bare link", {zoom}, zoom},
        {"angle brackets", {"Join: <" + teams + ">"}, teams},
        {"parentheses and a full stop", {"Join (" + zoom + ")."}, zoom},
        {"trailing full stop and comma", {"Join " + zoom + ".,"}, zoom},
        {"trailing clean-up only at the end", {zoom + ";.,;"}, zoom},
        {"each terminator ends a link",
         {zoom + " x", zoom + "\tx", zoom + "\nx", zoom + "\rx", zoom + "\r\nx", zoom + "<x", zoom + ">x", zoom + "\"x",
          zoom + "'x", zoom + ")x", zoom + "]x", zoom + "}x", zoom + "|x", zoom + "\\x", zoom + "^x", zoom + "`x"},
         zoom},
        {"an opening bracket does not end a link", {zoom + "(x) y"}, zoom + "(x"},
        {"an upper-case scheme is not found", {"HTTPS://zoom.us/j/123"}, std::nullopt},
        {"a refused link is skipped", {"https://example.com/j/1 then " + zoom}, zoom},
        {"texts in order: the first text wins", {"see " + zoom, teams}, zoom},
        {"a later text when the first has none", {"https://example.com/", "", teams}, teams},
        {"the first of two links in one text", {teams + " or " + zoom}, teams},
        {"a link nested in a refused one", {"https://evil.example/redirect?to=" + zoom}, zoom},
        {"a port refuses it", {"https://zoom.us:443/j/1"}, std::nullopt},
        {"user info refuses it", {"https://me@zoom.us/j/1"}, std::nullopt},
        {"a fragment trick is refused", {"https://evil.com#@teams.microsoft.com/l/meetup-join/x"}, std::nullopt},
        {"a malformed candidate is skipped", {"https://zoom.us/j/1%zz " + teams}, teams},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingLinks::find(c.texts), c.found);
    }
}

TEST(MeetingLinks, SearchesOnlyTheFirst20000Characters) {
    const std::string zoom = "https://zoom.us/j/123456";
    // A link starting before the cut is cut there, and accepted when still allowed.
    std::string text = std::string(MeetingLinks::searchedCharacters - 20, 'x') + " " + zoom;
    auto found = MeetingLinks::find({text});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, zoom.substr(0, 19));  // "https://zoom.us/j/1"
    // One starting past the cut is not seen.
    EXPECT_EQ(MeetingLinks::find({std::string(MeetingLinks::searchedCharacters, 'x') + " " + zoom}), std::nullopt);
    // Characters, not bytes: after 19981 two-byte letters the same 19 characters remain.
    std::string wide;
    // These letters take 39962 bytes, so a limit counted in bytes would end before the link and
    // find nothing.
    for (int i = 0; i < 19981; ++i) wide += "\xC3\xA9";
    // No space separates the link from the letters, so a link need not start at a word boundary.
    EXPECT_EQ(MeetingLinks::find({wide + zoom}), zoom.substr(0, 19));
}

}  // namespace
}  // namespace panelwick
