/*
 * Checks two things without touching a real browser: how a setting, the system's default browser
 * and the installed apps lead to one browser form, and how profile folders, names and colours are
 * read from JSON text. Browser::choose is handed a lambda that stands for the question whether an
 * app is installed, and EdgeProfiles::parse is handed the file's text. Inputs sit mostly in tables
 * whose rows run through one loop, with a trace naming the row that failed. Order matters in many
 * results, so whole vectors are compared.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/base/Json.hpp"
#include "core/browser/EdgeProfiles.hpp"

namespace panelwick {
namespace {

// Each key has two consecutive rows, the plain desktop id first and the reverse-domain id second.
// Browser::choose with "auto" prefers earlier rows, so reordering the table changes which browser
// is picked, not just how a list looks.
TEST(Browser, KnownTableInOrder) {
    std::vector<std::string> ids;
    for (const auto& b : Browser::known()) ids.push_back(b.key + " " + b.bundleID);
    EXPECT_EQ(ids, (std::vector<std::string>{"edge microsoft-edge", "edge com.microsoft.Edge", "chrome google-chrome",
                                             "chrome com.google.Chrome", "brave brave-browser",
                                             "brave com.brave.Browser", "vivaldi vivaldi-stable",
                                             "vivaldi com.vivaldi.Vivaldi", "chromium chromium",
                                             "chromium org.chromium.Chromium"}));
    // Fields are compared by position, and the rows are found by index: a row inserted ahead of
    // them breaks these checks even when its own content is right.
    EXPECT_EQ(Browser::known()[0], (Browser{"edge", "microsoft-edge", "Edge", "microsoft-edge", false}));
    EXPECT_EQ(Browser::known()[5], (Browser{"brave", "com.brave.Browser", "Brave", "BraveSoftware/Brave-Browser", true}));
    EXPECT_EQ(Browser::known()[8].view(), (BrowserView{"chromium", "Chromium"}));
    // Ten rows give five keys: each key is listed once, in the order in which it first appears in
    // the table.
    EXPECT_EQ(std::vector<std::string_view>(Browser::keys().begin(), Browser::keys().end()),
              (std::vector<std::string_view>{"edge", "chrome", "brave", "vivaldi", "chromium"}));
}

// An explicit key is tried in both its forms and never falls back to another browser. With "auto"
// the default browser wins if the table knows it; otherwise the first installed row does. For a
// default of firefox-esr with chromium and vivaldi-stable installed, the answer is vivaldi-stable,
// because the vivaldi rows stand before the chromium ones.
TEST(Browser, Choose) {
    using Installed = std::set<std::string>;
    const struct {
        const char* what;
        std::string setting;
        std::optional<std::string> defaultID;
        Installed installed;
        std::optional<std::string> want;  // the chosen form's id
    } table[] = {
        {"none", "none", "google-chrome", {"google-chrome"}, std::nullopt},
        {"a key, installed", "chrome", std::nullopt, {"google-chrome"}, "google-chrome"},
        {"a key, only its Flatpak", "chrome", std::nullopt, {"com.google.Chrome"}, "com.google.Chrome"},
        {"a key not installed: no other browser", "chrome", "microsoft-edge", {"microsoft-edge"}, std::nullopt},
        {"auto, the default browser", "auto", "brave-browser", {"google-chrome"}, "brave-browser"},
        {"auto, a default outside the table", "auto", "firefox-esr", {"chromium", "vivaldi-stable"}, "vivaldi-stable"},
        {"auto, no default", "auto", std::nullopt, {"org.chromium.Chromium"}, "org.chromium.Chromium"},
        {"auto, nothing installed", "auto", std::nullopt, {}, std::nullopt},
        {"a capitalised key counts as auto", "Chrome", std::nullopt, {"microsoft-edge", "google-chrome"}, "microsoft-edge"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        // Records every id that choose asks about, so the test can also check that no question was
        // asked.
        std::vector<std::string> asked;
        const auto chosen = Browser::choose(c.setting, c.defaultID, [&](const std::string& id) {
            asked.push_back(id);
            return c.installed.contains(id);
        });
        EXPECT_EQ(chosen ? std::optional(chosen->bundleID) : std::nullopt, c.want);
        // A default browser found in the table is taken without asking whether it is installed.
        // The brave-browser row shows it: only google-chrome is in its installed set, yet
        // brave-browser is chosen and asked stays empty.
        if (chosen && c.defaultID == chosen->bundleID && c.setting == "auto") {
            EXPECT_TRUE(asked.empty());
        }
    }
}

// The match is exact, so a capital or a trailing space fails. Browser::choose is more lenient and
// treats "Chrome" as auto; a caller that wants to report a bad setting has to ask here.
TEST(Browser, IsValidSetting) {
    for (const char* s : {"auto", "none", "edge", "chrome", "brave", "vivaldi", "chromium"})
        EXPECT_TRUE(Browser::isValidSetting(s)) << s;
    for (const char* s : {"", "Auto", "NONE", "Chrome", "firefox", "edge ", "safari"})
        EXPECT_FALSE(Browser::isValidSetting(s)) << s;
}

// A list of one offers no choice, so it comes back empty like a list of none. From two profiles
// on, the list is returned in the order given.
TEST(Browser, WorthShowingNeedsTwoProfiles) {
    EdgeProfile a{"Default", "Me", std::nullopt}, b{"Profile 1", "Work", "#2f6fed"};
    EXPECT_TRUE(Browser::worthShowing({}).empty());
    EXPECT_TRUE(Browser::worthShowing({a}).empty());
    EXPECT_EQ(Browser::worthShowing({a, b}), (std::vector<EdgeProfile>{a, b}));
}

// A folder name has 1 to 64 ASCII characters and may hold inner spaces, but must not start with a
// dot or a hyphen. That keeps out parent folders, hidden files and text that a command line would
// read as an option.
TEST(EdgeProfiles, IsValidFolder) {
    const struct {
        // A std::string and not a C string, so that the row with a NUL keeps all three bytes. Read
        // as a C string it would end after "a" and test something else.
        std::string folder;
        bool valid;
    } table[] = {
        {"Default", true},
        {"Profile 12", true},
        {"Guest Profile", true},
        {"a-b_c", true},
        {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},
        {"", false},
        {".hidden", false},
        {"..", false},
        {"-rf", false},
        {"a/b", false},
        {"a\\b", false},
        {"Caf\xC3\xA9", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(EdgeProfiles::isValidFolder(c.folder), c.valid);
    }
}

// The colour is the low 24 bits of the number, so an alpha byte or a sign falls away: 4278190335
// is 0xFF0000FF and gives #0000ff, and -16777216 has 24 zero bits at its end and gives #000000.
// Booleans count as 1 and 0; text, null and arrays give no colour.
TEST(EdgeProfiles, Hex) {
    const struct {
        const char* json;
        std::optional<std::string> want;
    } table[] = {
        {"-1", "#ffffff"},
        {"255", "#0000ff"},
        {"0", "#000000"},
        {"4278190335", "#0000ff"},  // ARGB as an unsigned number
        {"-16777216", "#000000"},
        {"1193046.9", "#123456"},   // the fraction dropped
        {"-1.5", "#ffffff"},
        {"1e300", "#ffffff"},       // past 64 bits: the largest one
        {"18446744073709551615", "#ffffff"},
        {"true", "#000001"},
        {"false", "#000000"},
        {"\"#aabbcc\"", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.json);
        auto v = json::parse(c.json);
        // Has to be an ASSERT, since the next line dereferences the parsed value.
        ASSERT_TRUE(v);
        EXPECT_EQ(EdgeProfiles::hex(&*v), c.want);
    }
    // A null pointer gives no colour, the same answer as a value of the wrong type.
    EXPECT_EQ(EdgeProfiles::hex(nullptr), std::nullopt);
}

// Reduces profiles to their folder names in the order parsed, so that an ordering test need not
// spell out names and colours.
std::vector<std::string> folders(const std::vector<EdgeProfile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.folder);
    return out;
}

// Numbered folders sort by value, so 2 comes before 10. "Profile 02" and "Profile 2" have equal
// values and are then ordered by text. A number past 64 bits still counts as numbered and stays
// ahead of "Guest Profile". "Profile" and "Profile x" have no number and join the rest in text
// order.
TEST(EdgeProfiles, ParseOrdersDefaultNumberedThenTheRest) {
    const auto profiles = EdgeProfiles::parse(R"({"profile":{"info_cache":{
        "Profile 10":{}, "Profile 2":{}, "Default":{}, "Guest Profile":{}, "Profile x":{},
        "Profile -1":{}, "Profile 02":{}, "Profile 99999999999999999999":{}, "Profile":{}}}})");
    EXPECT_EQ(folders(profiles), (std::vector<std::string>{"Default", "Profile -1", "Profile 02", "Profile 2",
                                                          "Profile 10", "Profile 99999999999999999999",
                                                          "Guest Profile", "Profile", "Profile x"}));
}

TEST(EdgeProfiles, ParseNamesAndColours) {
    const std::string seventy(70, 'n');
    const auto profiles = EdgeProfiles::parse(R"({"other":1,"profile":{"last_used":"Default","info_cache":{
        "Default":{"name":"Personal","profile_highlight_color":-1,"default_avatar_fill_color":5},
        "Profile 1":{"name":"","profile_highlight_color":"#ffffff","default_avatar_fill_color":255},
        "Profile 2":{"name":42},
        "Profile 3":{"name":")" + seventy + R"("},
        "Profile 4":{"profile_highlight_color":null},
        "Profile 5":"not an object",
        "..":{"name":"dots"},
        "a/b":{"name":"slash"},
        "-x":{"name":"hyphen"}}}})");
    // Nine entries go in and four are dropped: "Profile 5" is not an object, and "..", "a/b" and
    // "-x" are not valid folder names. The size is asserted because the checks below index into
    // the list.
    ASSERT_EQ(profiles.size(), 5u);
    // The highlight colour wins over the avatar fill, which would have given #000005.
    EXPECT_EQ(profiles[0], (EdgeProfile{"Default", "Personal", "#ffffff"}));
    EXPECT_EQ(profiles[1], (EdgeProfile{"Profile 1", "Profile 1", "#0000ff"}));  // a text colour falls through
    // A name that is not text is replaced by the folder name, as an empty or missing name is.
    EXPECT_EQ(profiles[2], (EdgeProfile{"Profile 2", "Profile 2", std::nullopt}));
    // Seventy characters are cut to 64; a long name does not cost the profile its place.
    EXPECT_EQ(profiles[3].name, std::string(64, 'n'));
    EXPECT_EQ(profiles[4], (EdgeProfile{"Profile 4", "Profile 4", std::nullopt}));
}

// Every kind of unusable input gives an empty list and no exception, so a caller cannot tell a
// broken file from one without profiles. In the last text a single byte that is not UTF-8 inside
// one name makes the whole file unusable.
TEST(EdgeProfiles, ParseGivesNothingForUnusableFiles) {
    for (const char* text : {"", "not json", "[]", "{}", R"({"profile":[]})", R"({"profile":{}})",
                             R"({"profile":{"info_cache":[]}})", R"({"profile":{"info_cache":{}}})",
                             "{\"profile\":{\"info_cache\":{\"Default\":{\"name\":\"\xff\"}}}}"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(EdgeProfiles::parse(text).empty());
    }
}

// The title has to end in " - " and the exact name, optionally followed by the Edge suffix, with
// or without a zero-width space after "Microsoft". "Work" alone lacks the separator, and another
// browser's suffix is not stripped. An empty name never matches, although "Inbox - " would end in
// the separator plus nothing.
TEST(EdgeProfiles, WindowTitle) {
    const struct {
        const char* title;
        const char* name;
        bool match;
    } table[] = {
        {"Inbox - Work", "Work", true},
        {"Inbox - Work - Microsoft\u200b Edge", "Work", true},
        {"Inbox - Work - Microsoft Edge", "Work", true},
        {"Inbox - Workshop", "Work", false},
        {"Inbox - work", "Work", false},
        {"Inbox -Work", "Work", false},
        {"Work", "Work", false},
        {"Inbox - Work - Google Chrome", "Work", false},
        {"Inbox - ", "", false},
        {"", "", false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(EdgeProfiles::windowTitle(c.title, c.name), c.match);
    }
}

}  // namespace
}  // namespace panelwick
