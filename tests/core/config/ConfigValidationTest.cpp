/*
 * Runs ConfigLoader::validate over configurations that each depart from the defaults in a small
 * way, and compares the exact message of the first rule that fails. A row's function changes a
 * fresh Config, failure() turns the thrown ConfigError into an optional message, and the
 * parameterised test compares the two. Later tests call the name predicates directly. Since
 * validate stops at the first fault, the order of the rules is part of what is tested, and rows
 * with two faults pin it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "core/config/Config.hpp"

namespace panelwick {
namespace {

// Thirty "é" written as e + combining acute: 30 characters, 90 bytes.
std::string combined(std::size_t n) {
    // Each round adds three bytes that a reader sees as one character. A limit of 30 that accepts
    // combined(30) and refuses combined(31) must therefore count visible characters: counting
    // bytes would already refuse 11 of them, and counting code points 16.
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "e\xCC\x81";
    return s;
}

// Gives the message of the first broken rule, or nothing if the configuration passes. Only
// ConfigError is caught; another exception type leaves the function and fails the test by itself.
std::optional<std::string> failure(const Config& config) {
    try {
        ConfigLoader::validate(config);
        return std::nullopt;
    } catch (const ConfigError& e) {
        return e.message();
    }
}

// The label and icon are fixed to values that pass, so a button row can only fail because of its
// id or its action.
Config::Button button(std::string id, Action action) {
    return {.id = std::move(id), .label = "L", .icon = std::nullopt, .action = std::move(action)};
}

// One row of the rule table. The name becomes part of a test name, so it has to be unique and made
// of letters and digits.
struct Case {
    const char* name;
    // Edits the default configuration in place, so a row states only what differs from it.
    std::function<void(Config&)> change;
    std::optional<std::string> message;  // none: the configuration passes
};

// GoogleTest finds this through the argument's type and prints the row's name in its output.
// Without it the parameter would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state; it only ties the row type to the parameterised test.
class ValidationCase : public ::testing::TestWithParam<Case> {};

TEST_P(ValidationCase, ReportsTheFirstFailingRule) {
    // The defaults pass, as the first row confirms, so any message comes from the row's own
    // change.
    Config config;
    GetParam().change(config);
    EXPECT_EQ(failure(config), GetParam().message);
}

// Strings at namespace scope are initialised from top to bottom within a file, and the table
// copies them while it is built. These messages must therefore stay above it.
const std::string portRange = "server.port and server.local_port must be between 1024 and 65535.";
const std::string folderLabel = "apps.folders: a label must be 1 to 30 characters.";
// The label is quoted after trimming, so the row with "  Work  " expects folderPath("Work"). Two
// values pass that the message does not mention: "~" alone and exactly "onedrive". Only a whole
// ".." piece is refused, so "~/Work/..x" passes and "/a/.." does not. A NUL is refused as well:
// "~/x" followed by one fails with this message.
std::string folderPath(const std::string& label) {
    return "apps.folders '" + label + "': the path must start with ~/ or / and have no '..' in it.";
}
// The limit counts visible characters: combined(60) is 180 bytes long and passes, and combined(61)
// does not. A shortcut of only a space and a tab counts as empty.
const std::string focusMessage =
    "focus.shortcut must be a Shortcut's name: 1 to 60 characters, not starting with '-'.";

// Replaces the whole library with a single folder, so the standard folders cannot influence the
// result.
void folder(Config& c, std::string label, std::string path) {
    c.apps = Config::Apps{.folders = {{.label = std::move(label), .path = std::move(path)}}};
}
// Replaces the list of profiles. They are checked one at a time and in full, so a bad colour in
// the first is reported before a bad folder in the second. A name with a line break gets the same
// message as one that is too long. Full-width digits pass in a colour, so an accepted colour is
// not certain to be seven bytes long.
void profiles(Config& c, std::vector<EdgeProfile> list) { c.edge.profiles = std::move(list); }

// Rows follow the sections of the configuration, and bounds are tested on both sides, such as 1023
// and 1024. Some rows break two rules of one section to fix their order: equal ports of 80 report
// the range and not the equality, and thirteen folders without labels report the number of
// folders. Spaces, tabs and no-break spaces are trimmed from a label before it is counted, but a
// line feed is not, so a label of just a line feed passes.
const Case cases[] = {
    {"Defaults", [](Config&) {}, std::nullopt},
    // Ports: inclusive bounds, range before equality.
    {"Port1023", [](Config& c) { c.server.port = 1023; }, portRange},
    {"Port1024", [](Config& c) { c.server.port = 1024; }, std::nullopt},
    {"Port65535", [](Config& c) { c.server.port = 65535; }, std::nullopt},
    {"Port65536", [](Config& c) { c.server.port = 65536; }, portRange},
    {"LocalPort1023", [](Config& c) { c.server.localPort = 1023; }, portRange},
    {"LocalPort65536", [](Config& c) { c.server.localPort = 65536; }, portRange},
    {"NegativePort", [](Config& c) { c.server.port = -8443; }, portRange},
    {"EqualPorts", [](Config& c) { c.server.port = c.server.localPort = 8443; },
     "server.port and server.local_port must be different."},
    {"EqualPortsOf80", [](Config& c) { c.server.port = c.server.localPort = 80; }, portRange},
    // Exact names.
    {"MediaSpotify", [](Config& c) { c.media = Config::Media{.player = "spotify"}; }, std::nullopt},
    {"MediaCapitalised", [](Config& c) { c.media = Config::Media{.player = "Spotify"}; },
     "media.player: 'Spotify' is not known. Use spotify."},
    {"MeetingOther", [](Config& c) { c.meeting = Config::Meeting{.app = "zoom"}; },
     "meeting.app: 'zoom' is not known. Use teams."},
    {"MeetingDefault", [](Config& c) { c.meeting = Config::Meeting{}; }, std::nullopt},
    {"LightsOther", [](Config& c) { c.lights = Config::Lights{.make = "hue"}; },
     "lights.make: 'hue' is not known. Use elgato."},
    {"LightsDefault", [](Config& c) { c.lights = Config::Lights{}; }, std::nullopt},
    // Folders.
    {"ThirteenFoldersBeforeLabels",
     [](Config& c) { c.apps = Config::Apps{.folders = std::vector<Config::Apps::Folder>(13)}; },
     "apps.folders: at most 12 folders."},
    {"TwelveFolders",
     [](Config& c) {
         // Twelve is still allowed, and the copies are identical, so neither a label nor a path
         // has to be unique.
         c.apps = Config::Apps{
             .folders = std::vector<Config::Apps::Folder>(12, {.label = "A", .path = "~"})};
     },
     std::nullopt},
    {"NoLibrary", [](Config& c) { c.apps.reset(); }, std::nullopt},
    {"EmptyLibrary", [](Config& c) { c.apps = Config::Apps{}; }, std::nullopt},
    {"BlankLabel", [](Config& c) { folder(c, "  ", "~"); }, folderLabel},
    {"NoBreakSpaceLabelIsBlank", [](Config& c) { folder(c, "\xC2\xA0\t", "~"); }, folderLabel},
    {"LineFeedIsNotTrimmed", [](Config& c) { folder(c, "\n", "~"); }, std::nullopt},
    {"LabelOf30Characters", [](Config& c) { folder(c, combined(30), "~"); }, std::nullopt},
    {"LabelOf31Characters", [](Config& c) { folder(c, combined(31), "~"); }, folderLabel},
    {"LabelCountedAfterTrimming", [](Config& c) { folder(c, " " + std::string(30, 'a') + " ", "~"); },
     std::nullopt},
    {"LabelBeforePath", [](Config& c) { folder(c, "", "Documents"); }, folderLabel},
    {"PathNamesTrimmedLabel", [](Config& c) { folder(c, "  Work  ", "/Users/x/../y"); },
     folderPath("Work")},
    {"PathHome", [](Config& c) { folder(c, "H", "~"); }, std::nullopt},
    {"PathOneDrive", [](Config& c) { folder(c, "O", "onedrive"); }, std::nullopt},
    {"PathUnderOneDrive", [](Config& c) { folder(c, "O", "onedrive/x"); }, folderPath("O")},
    {"PathRelative", [](Config& c) { folder(c, "D", "Documents"); }, folderPath("D")},
    {"PathTildeUser", [](Config& c) { folder(c, "D", "~bob/x"); }, folderPath("D")},
    {"PathDotDotInsideName", [](Config& c) { folder(c, "W", "~/Work/..x"); }, std::nullopt},
    {"PathDotDotPiece", [](Config& c) { folder(c, "W", "~/Work/../x"); }, folderPath("W")},
    {"PathTrailingDotDot", [](Config& c) { folder(c, "W", "/a/.."); }, folderPath("W")},
    {"PathDoubleSlashes", [](Config& c) { folder(c, "W", "//a//b/"); }, std::nullopt},
    {"PathWithNUL", [](Config& c) { folder(c, "W", std::string("/tmp\0/../etc", 12)); },
     folderPath("W")},
    {"PathEndingInNUL", [](Config& c) { folder(c, "W", std::string("~/x\0", 4)); },
     folderPath("W")},
    // Browser.
    {"BrowserNone", [](Config& c) { c.browser = "none"; }, std::nullopt},
    {"BrowserChromium", [](Config& c) { c.browser = "chromium"; }, std::nullopt},
    {"BrowserFirefox", [](Config& c) { c.browser = "firefox"; },
     "browser: 'firefox' is not known. Use auto, none, edge, chrome, brave, vivaldi, chromium."},
    {"BrowserCapitalised", [](Config& c) { c.browser = "Edge"; },
     "browser: 'Edge' is not known. Use auto, none, edge, chrome, brave, vivaldi, chromium."},
    // Focus.
    {"FocusOff", [](Config& c) { c.focus.reset(); }, std::nullopt},
    {"FocusDash", [](Config& c) { c.focus = Config::Focus{.shortcut = "-x"}; }, focusMessage},
    {"FocusBlank", [](Config& c) { c.focus = Config::Focus{.shortcut = " \t"}; }, focusMessage},
    {"FocusLong", [](Config& c) { c.focus = Config::Focus{.shortcut = combined(61)}; }, focusMessage},
    {"Focus60", [](Config& c) { c.focus = Config::Focus{.shortcut = combined(60)}; }, std::nullopt},
    // Recent documents: source, then count, then days.
    {"RecentDefault", [](Config& c) { c.recent = Config::Recent{}; }, std::nullopt},
    {"RecentSource",
     [](Config& c) { c.recent = Config::Recent{.source = "dropbox", .count = 0, .days = 0}; },
     "recent.source: 'dropbox' is not known. Use onedrive."},
    {"RecentCount0", [](Config& c) { c.recent = Config::Recent{.count = 0, .days = 0}; },
     "recent.count must be between 1 and 100."},
    {"RecentCount101", [](Config& c) { c.recent = Config::Recent{.count = 101}; },
     "recent.count must be between 1 and 100."},
    {"RecentBounds", [](Config& c) { c.recent = Config::Recent{.count = 100, .days = 365}; },
     std::nullopt},
    {"RecentLowBounds", [](Config& c) { c.recent = Config::Recent{.count = 1, .days = 1}; },
     std::nullopt},
    {"RecentDays0", [](Config& c) { c.recent = Config::Recent{.days = 0}; },
     "recent.days must be between 1 and 365."},
    {"RecentDays366", [](Config& c) { c.recent = Config::Recent{.days = 366}; },
     "recent.days must be between 1 and 365."},
    // Browser profiles.
    {"ProfileFolder", [](Config& c) { profiles(c, {{".hidden", "N", {}}}); },
     "edge.profiles: '.hidden' is not a profile folder name such as Default or Profile 3."},
    {"ProfileTwice", [](Config& c) { profiles(c, {{"Default", "A", {}}, {"Default", "B", {}}}); },
     "edge.profiles: folder 'Default' is listed more than once."},
    {"ProfileEmptyName", [](Config& c) { profiles(c, {{"Profile 3", "", {}}}); },
     "edge.profiles: 'Profile 3' needs a name of up to 64 characters."},
    {"ProfileNameLineFeed", [](Config& c) { profiles(c, {{"Default", "a\r\nb", {}}}); },
     "edge.profiles: 'Default' needs a name of up to 64 characters."},
    {"ProfileName64", [](Config& c) { profiles(c, {{"Default", combined(64), {}}}); }, std::nullopt},
    {"ProfileName65", [](Config& c) { profiles(c, {{"Default", combined(65), {}}}); },
     "edge.profiles: 'Default' needs a name of up to 64 characters."},
    {"ColourUpperCase", [](Config& c) { profiles(c, {{"Default", "W", "#2F6FED"}}); }, std::nullopt},
    {"ColourFullWidth",
     [](Config& c) { profiles(c, {{"Default", "W", "#\xEF\xBC\x92\xEF\xBD\x86" "6fed"}}); },
     std::nullopt},
    {"ColourFiveDigits", [](Config& c) { profiles(c, {{"Default", "W", "#2f6fe"}}); },
     "edge.profiles: colour '#2f6fe' must look like \"#2f6fed\"."},
    {"ColourSevenDigits", [](Config& c) { profiles(c, {{"Default", "W", "#2f6fedd"}}); },
     "edge.profiles: colour '#2f6fedd' must look like \"#2f6fed\"."},
    {"ColourWithoutHash", [](Config& c) { profiles(c, {{"Default", "W", "2f6fed"}}); },
     "edge.profiles: colour '2f6fed' must look like \"#2f6fed\"."},
    {"ColourNotHex", [](Config& c) { profiles(c, {{"Default", "W", "#2f6feg"}}); },
     "edge.profiles: colour '#2f6feg' must look like \"#2f6fed\"."},
    {"ColourEmptyText", [](Config& c) { profiles(c, {{"Default", "W", ""}}); },
     "edge.profiles: colour '' must look like \"#2f6fed\"."},
    {"ColourBadFirstReportedBeforeSecondFolder",
     [](Config& c) { profiles(c, {{"Default", "W", "#12"}, {"-x", "W", {}}}); },
     "edge.profiles: colour '#12' must look like \"#2f6fed\"."},
    // Launcher.
    {"LauncherNamesAndIDs", [](Config& c) { c.launcher = {"My Editor 2", "com.example.browser"}; },
     std::nullopt},
    {"LauncherSlash", [](Config& c) { c.launcher = {"Notes", "Utilities/Terminal"}; },
     "launcher: 'Utilities/Terminal' is not an app name or bundle ID."},
    // Pinned buttons.
    {"ButtonApp", [](Config& c) { c.pinned = {button("mail", Action::app("com.apple.mail"))}; },
     std::nullopt},
    {"ButtonIDSpace", [](Config& c) { c.pinned = {button("my button", Action::app("a.b"))}; },
     "Button id 'my button' may only use letters, digits, '.', '-' and '_'."},
    {"ButtonIDLaunch", [](Config& c) { c.pinned = {button("launch.safari", Action::app("a.b"))}; },
     "Button id 'launch.safari': ids starting 'launch.' are kept for the launcher."},
    {"ButtonIDMedia",
     [](Config& c) { c.pinned = {button("media.x", Action::media(MediaCommand::next))}; },
     "Button id 'media.x': ids starting 'media.' are kept for the music controls."},
    {"ButtonIDMeeting",
     [](Config& c) { c.pinned = {button("meeting.mute", Action::meeting(MeetingCommand::mute))}; },
     "Button id 'meeting.mute': ids starting 'meeting.' are kept for the meeting controls."},
    {"ButtonIDTwice",
     [](Config& c) { c.pinned = {button("a", Action::app("a.b")), button("a", Action::app("x"))}; },
     "Button id 'a' is used more than once."},
    {"ButtonBundle", [](Config& c) { c.pinned = {button("a", Action::app("com..example"))}; },
     "Button 'a': 'com..example' is not a bundle ID."},
    {"ButtonDesktopIDWithoutDot", [](Config& c) { c.pinned = {button("web", Action::app("google-chrome"))}; },
     std::nullopt},
    {"ButtonOptionLike", [](Config& c) { c.pinned = {button("a", Action::app("-help"))}; },
     "Button 'a': '-help' is not a bundle ID."},
    {"ButtonMediaWithoutPlayer",
     [](Config& c) { c.pinned = {button("play", Action::media(MediaCommand::playPause))}; },
     "Button 'play' is a media button, but no media player is set."},
    {"ButtonMediaWithPlayer",
     [](Config& c) {
         // A media button depends on another section: the same button without a player is refused
         // in the row above.
         c.media = Config::Media{.player = "spotify"};
         c.pinned = {button("play", Action::media(MediaCommand::playPause))};
     },
     std::nullopt},
    {"ButtonMeetingWithoutApp",
     [](Config& c) { c.pinned = {button("mute", Action::meeting(MeetingCommand::mute))}; },
     "Button 'mute' is a meeting button, but no meeting app is set."},
    {"ButtonMeetingWithApp",
     [](Config& c) {
         // The default meeting app is a known one, so merely having the section is enough for a
         // meeting button.
         c.meeting = Config::Meeting{};
         c.pinned = {button("mute", Action::meeting(MeetingCommand::mute))};
     },
     std::nullopt},
    {"FirstButtonRulesBeforeSecondButton",
     [](Config& c) {
         // The first button has a bad bundle ID and the second a reserved id. The expected message
         // shows that each button goes through all its rules before the next is looked at; a
         // separate pass over the ids would have reported 'launch.x' first.
         c.pinned = {button("a", Action::app("bad.")), button("launch.x", Action::app("a.b"))};
     },
     "Button 'a': 'bad.' is not a bundle ID."},
    // Order across sections: each rule stands where the table puts it.
    {"PortBeforeBrowser",
     [](Config& c) {
         // Two faults in different sections, where only the earlier one may be reported. The rows
         // that follow work in the same way.
         c.server.port = 1;
         c.browser = "x";
     },
     portRange},
    {"MediaBeforeMeeting",
     [](Config& c) {
         // From here each row pairs neighbouring sections, which together fix one chain: media,
         // meeting, folders, browser, focus, lights, recent, profiles, launcher, buttons. A new
         // section needs a row on each side of its place.
         c.media = Config::Media{.player = "x"};
         c.meeting = Config::Meeting{.app = "x"};
     },
     "media.player: 'x' is not known. Use spotify."},
    {"MeetingBeforeFolders",
     [](Config& c) {
         // Any folder fault must wait until the meeting app has been checked.
         c.meeting = Config::Meeting{.app = "x"};
         folder(c, "", "");
     },
     "meeting.app: 'x' is not known. Use teams."},
    {"FoldersBeforeBrowser",
     [](Config& c) {
         // The folder breaks both the label rule and the path rule, so the expected message also
         // confirms that the label comes first within a folder.
         folder(c, "", "");
         c.browser = "x";
     },
     folderLabel},
    {"BrowserBeforeFocus",
     [](Config& c) {
         // The unknown browser is named in the message, although the shortcut would be refused
         // too.
         c.browser = "x";
         c.focus = Config::Focus{.shortcut = ""};
     },
     "browser: 'x' is not known. Use auto, none, edge, chrome, brave, vivaldi, chromium."},
    {"FocusBeforeLights",
     [](Config& c) {
         // Both sections are optional, and both are present here with a value that fails.
         c.focus = Config::Focus{.shortcut = ""};
         c.lights = Config::Lights{.make = "x"};
     },
     focusMessage},
    {"LightsBeforeRecent",
     [](Config& c) {
         // The unknown source would fail on the first recent rule, so the lights message proves
         // that the recent section had not been reached.
         c.lights = Config::Lights{.make = "x"};
         c.recent = Config::Recent{.source = "x"};
     },
     "lights.make: 'x' is not known. Use elgato."},
    {"RecentBeforeProfiles",
     [](Config& c) {
         // Source and count keep their valid defaults, so this is the last rule of the recent
         // section. It still comes before the first profile rule.
         c.recent = Config::Recent{.days = 0};
         profiles(c, {{"", "", {}}});
     },
     "recent.days must be between 1 and 365."},
    {"ProfilesBeforeLauncher",
     [](Config& c) {
         // The profile has a bad folder and a bad name at once, and the folder is reported. This
         // fixes the order inside a profile as well as between the sections.
         profiles(c, {{"", "", {}}});
         c.launcher = {""};
     },
     "edge.profiles: '' is not a profile folder name such as Default or Profile 3."},
    {"LauncherBeforeButtons",
     [](Config& c) {
         // Buttons are checked last, so a fault in the launcher hides whatever is wrong with them.
         c.launcher = {""};
         c.pinned = {button("", Action::app(""))};
     },
     "launcher: '' is not an app name or bundle ID."},
};

// The last argument builds the test names from the rows, for example
// Rules/ValidationCase.ReportsTheFirstFailingRule/Port1023. GoogleTest refuses duplicate names, so
// a copied row has to be renamed.
INSTANTIATE_TEST_SUITE_P(Rules, ValidationCase, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The text passed to invalid() comes back from what() with no prefix or suffix, so it can be shown
// to a user as it is. Two errors are equal when their messages are.
TEST(ConfigError, MessageIsTheWholeDescription) {
    auto e = ConfigError::invalid("recent.count must be between 1 and 100.");
    EXPECT_STREQ(e.what(), "recent.count must be between 1 and 100.");
    EXPECT_EQ(e, ConfigError::invalid("recent.count must be between 1 and 100."));
    EXPECT_FALSE(e == ConfigError::invalid("other"));
}

// One text with the answers of all three predicates, so the places where they disagree can be seen
// side by side.
struct Predicate {
    std::string text;
    // Up to 64 ASCII letters, digits, dots, hyphens and underscores. Dots may stand anywhere, even
    // first or doubled.
    bool id;
    // Stricter than the id rule: there may be no empty piece between, before or after the dots, so
    // "com..x" and "com.example." pass as ids only.
    bool bundleID;
    // Looser about characters and stricter about the start: spaces and accented letters pass, but
    // a leading dot, a slash, a colon, a line feed and bytes that are not UTF-8 do not. Its limit
    // of 64 counts visible characters.
    bool appName;
};

TEST(ConfigLoaderPredicates, Table) {
    // Rows with a NUL give their length explicitly, since a plain literal would stop at the NUL
    // and test "Notes", which passes all three.
    const Predicate table[] = {
        {"com.example.app", true, true, true},
        {".com.x", true, false, false},
        {"com..x", true, false, true},
        {"comexample", true, true, true},
        {"com.ex ample", false, false, true},
        {"com.example.", true, false, true},
        {"a-b_c.D9", true, true, true},
        {"", false, false, false},
        {std::string(64, 'a'), true, true, true},
        {std::string(65, 'a'), false, false, false},
        {"Notes", true, true, true},
        {"Photo Tool 7", false, false, true},
        {".hidden", true, false, false},
        {"a:b", false, false, false},
        {"a/b", false, false, false},
        {"a\nb", false, false, false},
        {"Caf\xC3\xA9", false, false, true},
        {"caf\xC3\xA9.app", false, false, true},
        // A NUL would cut the name short in a file lookup or an argument vector.
        {std::string("Notes\0x", 7), false, false, false},
        {std::string("\0", 1), false, false, false},
        // Not text at all.
        {"Notes\xFF", false, false, false},
        // 64 characters of e + combining accent are 192 bytes and still a valid name.
        {combined(64), false, false, true},
        {combined(65), false, false, false},
    };
    for (const auto& p : table) {
        SCOPED_TRACE(p.text);
        // All three predicates run on every row, so loosening one of them shows up even in rows
        // written with another in mind.
        EXPECT_EQ(ConfigLoader::isValidID(p.text), p.id);
        EXPECT_EQ(ConfigLoader::isValidBundleID(p.text), p.bundleID);
        EXPECT_EQ(ConfigLoader::isValidAppName(p.text), p.appName);
    }
}

// One rule for an app's identity, whatever layer reads it: a desktop-file id with or
// without a dot passes; nothing that could name a path or be read as an option does.
TEST(ConfigLoaderPredicates, AppIdentity) {
    // The rule behind these rows: 1 to 64 ASCII letters, digits, hyphens, underscores and dots,
    // with no empty piece around a dot and no hyphen at the front. A digit may come first, as in
    // "0ad". Shell characters fail simply because they are not in the allowed set, so there is no
    // list of forbidden ones to keep up to date.
    const std::pair<std::string, bool> table[] = {
        // Debian's and other distributions' ids, most without a dot.
        {"google-chrome", true},
        {"firefox-esr", true},
        {"teams", true},
        {"vlc", true},
        {"libreoffice-writer", true},
        {"0ad", true},
        {"kde4-kate", true},
        {"snap_firefox", true},
        {"a-", true},  // a dash is an option only at the front
        // Dotted and Flatpak ids.
        {"org.gnome.Calculator", true},
        {"com.google.Chrome", true},
        {"org.gnome.Evolution-alarm-notify", true},
        {"io.github.user_name.App2", true},
        {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},
        {"", false},
        // Empty segments: hidden files and the folder names.
        {".", false},
        {"..", false},
        {".hidden", false},
        {"trailing.", false},
        {"com..x", false},
        // Paths.
        {"/usr/bin/vlc", false},
        {"../vlc", false},
        {"apps/vlc", false},
        {"vlc.desktop/", false},
        {"a\\b", false},
        {"~", false},
        // Options and shell words.
        {"-", false},
        {"--help", false},
        {"-vlc", false},
        {"vlc;rm", false},
        {"vlc rm", false},
        {"$(vlc)", false},
        {"vlc|x", false},
        {"`vlc`", false},
        {"vlc\n", false},
        {std::string("vlc\0x", 5), false},
        {"vlc&", false},
        {"caf\xC3\xA9", false},
    };
    for (const auto& [text, valid] : table) {
        SCOPED_TRACE(text);
        // The pinned-button rows above get their "is not a bundle ID" message for the same kinds
        // of text, such as "-help" and "com..example", so a change to this rule also changes which
        // configurations load.
        EXPECT_EQ(ConfigLoader::isValidBundleID(text), valid);
    }
}

}  // namespace
}  // namespace panelwick
