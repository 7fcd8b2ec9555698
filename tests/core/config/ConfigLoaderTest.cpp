/*
 * Checks that YAML text turns into the expected Config, or is refused with exactly the sentence
 * the user will read. Refused texts sit in one table, and each row runs as its own test through
 * errorOf(). Accepted texts go through parsed(), and the results are compared with Config values,
 * so defaults are checked along with what was written. The last two tests read the shipped
 * panelwick.yaml from the source tree, so that file and the loader have to change together.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <system_error>
#include <unistd.h>

#include "core/config/Config.hpp"

namespace panelwick {
namespace {

// Turns the outcome into text so that a refusal can be compared with one string. A text that is
// accepted by mistake gives "(parsed)", which then shows up as a plain mismatch. Only ConfigError
// is caught; another exception type would escape and fail the test.
std::string errorOf(std::string_view text) {
    try {
        ConfigLoader::parse(text);
    } catch (const ConfigError& e) {
        return e.message();
    }
    return "(parsed)";
}

struct Refusal {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    // The whole sentence, including the path to the faulty value; a change of wording in the
    // loader has to be made here too.
    std::string message;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Refusal. It prints the name because the text can span lines or hold bytes that are not UTF-8.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithTheUsersSentence) { EXPECT_EQ(errorOf(GetParam().text), GetParam().message); }

// One sentence covers bad syntax, a second document, a repeated key, an undefined alias and bytes
// that are not UTF-8. This string and the ones below must stay above the table, because
// namespace-scope objects in one source file are initialised from top to bottom and the table
// copies them.
const std::string notYAML = "The given data was not valid YAML. (at the top level)";
// Also the answer for an empty file or one with only comments, since neither holds a mapping.
const std::string topLevel =
    "Wrong kind of value at the top level: Expected to decode Mapping but found Node instead.";
// Paths join keys with dots and write list positions as [n], as in pinned.[0].action. In the
// table, a wanted Mapping or Sequence reports what it found as "Node", while a wanted Scalar names
// the actual kind, and a failed Int or Bool conversion reports "Scalar".
std::string wrong(const std::string& path, const char* wanted, const char* found) {
    return "Wrong kind of value at " + path + ": Expected to decode " + wanted + " but found " +
           found + " instead.";
}
// Starts with the quote that closes the folder's name. The position is fixed at [0], so it fits
// only rows whose bad folder comes first in the list.
const std::string unknownFolderTail =
    "'. Use desktop, documents, downloads, home, applications or onedrive, or give a label and "
    "a path. (at apps.folders.[0])";

const Refusal refusals[] = {
    // What the reading layer guarantees.
    {"EmptyFile", "", topLevel},
    {"OnlyComments", "# nothing here\n\n   \n# at all\n", topLevel},
    {"TopLevelList", "- a\n", topLevel},
    {"TopLevelScalar", "hello\n", topLevel},
    {"SyntaxError", "a: [\n", notYAML},
    {"TwoDocuments", "a: 1\n---\nb: 2\n", notYAML},
    {"KeyTwice", "volume: true\nvolume: false\n", notYAML},
    {"UndefinedAlias", "server: *nowhere\n", notYAML},
    {"NotUTF8", "browser: \xFF\xFE\n", notYAML},
    // Shapes and conversions.
    {"OctalLooking", "server:\n  port: 08443\n", wrong("server.port", "Int", "Scalar")},
    {"QuotedNumber", "server:\n  port: \"8443\"\n", wrong("server.port", "Int", "Scalar")},
    {"PastInt64", "server: {port: 9223372036854775808}\n", wrong("server.port", "Int", "Scalar")},
    {"QuotedBool", "volume: 'yes'\n", wrong("volume", "Bool", "Scalar")},
    {"NotABool", "lock_button: maybe\n", wrong("lock_button", "Bool", "Scalar")},
    {"ServerScalar", "server: 8443\n", wrong("server", "Mapping", "Node")},
    {"LauncherScalar", "launcher: Notes\n", wrong("launcher", "Sequence", "Node")},
    {"LauncherNested", "launcher: [[Notes]]\n", wrong("launcher.[0]", "Scalar", "Sequence")},
    {"BrowserMapping", "browser: {name: edge}\n", wrong("browser", "Scalar", "Mapping")},
    {"FocusShortcutList", "focus: {shortcut: [x]}\n", wrong("focus.shortcut", "Scalar", "Sequence")},
    {"PinnedMapping", "pinned: {id: a}\n", wrong("pinned", "Sequence", "Node")},
    {"ActionScalar", "pinned: [{id: a, label: A, action: app}]\n",
     wrong("pinned.[0].action", "Mapping", "Node")},
    {"ProfilesScalar", "edge: {profiles: Default}\n", wrong("edge.profiles", "Sequence", "Node")},
    {"PinnedEntryScalar", "pinned: [play]\n", wrong("pinned.[0]", "Mapping", "Node")},
    // Keys read by presence.
    {"AppsEmpty", "apps:\n", wrong("apps", "Mapping", "Node")},
    {"AppsNull", "apps: ~\n", wrong("apps", "Mapping", "Node")},
    {"AppsList", "apps: [desktop]\n", wrong("apps", "Mapping", "Node")},
    {"AppsQuotedTrue", "apps: 'true'\n", wrong("apps", "Mapping", "Node")},
    {"FocusEmpty", "focus:\n", wrong("focus", "Mapping", "Node")},
    {"FocusText", "focus: Work\n", wrong("focus", "Mapping", "Node")},
    // Required keys.
    {"SecondButtonWithoutLabel",
     "pinned:\n  - {id: a, label: A, action: {type: app, bundle: a.b}}\n  - id: b\n",
     "'label' is missing at pinned.[1]."},
    {"ButtonWithoutId", "pinned: [{label: A}]\n", "'id' is missing at pinned.[0]."},
    {"LabelBeforeAction", "pinned: [{id: a}]\n", "'label' is missing at pinned.[0]."},
    {"ButtonWithoutAction", "pinned: [{id: a, label: A}]\n", "'action' is missing at pinned.[0]."},
    {"ActionWithoutType", "pinned: [{id: a, label: A, action: {bundle: a.b}}]\n",
     "'type' is missing at pinned.[0].action."},
    {"AppWithoutBundle", "pinned: [{id: a, label: A, action: {type: app, command: next}}]\n",
     "'bundle' is missing at pinned.[0].action."},
    {"MediaWithoutCommand", "pinned: [{id: a, label: A, action: {type: media, bundle: a.b}}]\n",
     "'command' is missing at pinned.[0].action."},
    {"MeetingWithoutCommand", "pinned: [{id: a, label: A, action: {type: meeting}}]\n",
     "'command' is missing at pinned.[0].action."},
    {"MediaWithoutPlayer", "media:\n  any_player: false\n", "'player' is missing at media."},
    {"FolderWithoutPath", "apps:\n  folders:\n    - label: Work\n",
     "'path' is missing at apps.folders.[0]."},
    {"ProfileWithoutName", "edge:\n  profiles:\n    - folder: Default\n",
     "'name' is missing at edge.profiles.[0]."},
    {"ProfileWithoutFolder", "edge: {profiles: [{name: Me}]}\n",
     "'folder' is missing at edge.profiles.[0]."},
    // The readers' own refusals.
    {"ActionTypeCapitalised", "pinned: [{id: a, label: A, action: {type: App, bundle: a.b}}]\n",
     "Unknown action type 'App'. (at pinned.[0].action.type)"},
    {"MediaCommandCapitals",
     "pinned: [{id: a, label: A, action: {type: media, command: PLAY_PAUSE}}]\n",
     "Unknown media command 'PLAY_PAUSE'. Use play_pause, next or previous. "
     "(at pinned.[0].action.command)"},
    {"MeetingCommandUnknown",
     "pinned: [{id: a, label: A, action: {type: meeting, command: dance}}]\n",
     "Unknown meeting command 'dance'. (at pinned.[0].action.command)"},
    {"FolderUnknown", "apps:\n  folders: [Music]\n", "Unknown folder 'Music" + unknownFolderTail},
    {"FolderTilde", "apps:\n  folders: ['~']\n", "Unknown folder '~" + unknownFolderTail},
    {"FolderPlainTilde", "apps:\n  folders: [~]\n", "Unknown folder '~" + unknownFolderTail},
    {"FolderDottedCapitalI", "apps:\n  folders: [\"appl\xC4\xB0" "cations\"]\n",
     "Unknown folder 'appl\xC4\xB0" "cations" + unknownFolderTail},
    {"FolderList", "apps:\n  folders: [[a]]\n", wrong("apps.folders.[0]", "Mapping", "Node")},
    // Of several faults, the first in reading order is reported.
    {"PinnedBeforeLights", "lights: {make: [x]}\npinned: [{id: a}]\n",
     "'label' is missing at pinned.[0]."},
    {"UpdatesBeforeVolume", "volume: x\nupdates: x\n", wrong("updates", "Bool", "Scalar")},
    {"AppsBeforeFocus", "focus: 3\napps: 3\n", wrong("apps", "Mapping", "Node")},
    {"LightsBeforeBrowser", "browser: [x]\nlights: 3\n", wrong("lights", "Mapping", "Node")},
    {"ServerBeforeSwitcher", "switcher: 1\nserver: 1\n", wrong("server", "Mapping", "Node")},
    {"DecodingBeforeValidation", "server: {port: 80}\npinned: [{id: a}]\n",
     "'label' is missing at pinned.[0]."},
    // Validation runs on what decoded.
    {"EqualPorts", "server: {port: 8443, local_port: 8443}\n",
     "server.port and server.local_port must be different."},
    {"BrowserYes", "browser: yes\n",
     "browser: 'yes' is not known. Use auto, none, edge, chrome, brave, vivaldi, chromium."},
    {"BrowserQuotedNull", "browser: 'null'\n",
     "browser: 'null' is not known. Use auto, none, edge, chrome, brave, vivaldi, chromium."},
    {"ColourOfOneSpace", "edge: {profiles: [{folder: Default, name: Me, colour: ' '}]}\n",
     "edge.profiles: colour ' ' must look like \"#2f6fed\"."},
};

// Names each test after its row, as in ConfigLoader/Refused.WithTheUsersSentence/EmptyFile, where
// GoogleTest would otherwise use the row's index.
INSTANTIATE_TEST_SUITE_P(ConfigLoader, Refused, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal is not caught here, so it fails the calling test.
Config parsed(std::string_view text) { return ConfigLoader::parse(text); }

TEST(ConfigLoaderParse, EmptyMappingGivesEveryDefault) {
    // The braces are needed: an empty text is refused, while an empty mapping is valid and sets
    // nothing.
    EXPECT_EQ(parsed("{}"), Config{});
    Config c = parsed("# comment\n{}\n");
    EXPECT_EQ(c.server, (Config::Server{8443, 8442}));
    // Without a switcher key both parts are off, although an empty switcher mapping turns both on.
    EXPECT_FALSE(c.switcher.windows || c.switcher.desktops);
    EXPECT_EQ(c.apps, Config::Apps::standard());
    EXPECT_EQ(c.focus, Config::Focus{.shortcut = "Toggle Focus"});
}

TEST(ConfigLoaderParse, UnknownAndMiscasedKeysAreIgnored) {
    // Unknown keys are skipped at every depth tried here: the top level, a section, a button and
    // an action. Key names are case-sensitive, so Lock_Button: false does not reach lockButton,
    // which stays true.
    EXPECT_EQ(parsed("Server: {port: 1}\nLock_Button: false\ncolour: red\n"
                     "recent: {sauce: x}\npinned: [{id: a, label: A, colour: x,"
                     " action: {type: app, bundle: a.b, extra: 1}}]\n")
                  .lockButton,
              true);
    Config c = parsed("Server: {port: 1}\nrecent: {sauce: x}\n");
    EXPECT_EQ(c.server.port, 8443);
    // The misspelt key is dropped, but the section is still present and so is filled with its
    // defaults.
    EXPECT_EQ(c.recent, Config::Recent{});
}

TEST(ConfigLoaderParse, SwitcherBlock) {
    EXPECT_TRUE(parsed("switcher: {}\n").switcher.windows);
    EXPECT_TRUE(parsed("switcher: {}\n").switcher.desktops);
    // An empty value and a null act like a missing key, and none of the three turns anything on.
    for (const char* text : {"switcher:\n", "switcher: ~\n", "{}"}) {
        Config c = parsed(text);
        EXPECT_FALSE(c.switcher.windows) << text;
        EXPECT_FALSE(c.switcher.desktops) << text;
    }
    Config c = parsed("switcher:\n  hide: [a.b, c.d]\n  badges: [e.f]\n  windows: no\n");
    // The values stand for hide, badges, windows and desktops. Only windows was switched off, so
    // desktops keeps the true that comes with having the section.
    EXPECT_EQ(c.switcher, (Config::Switcher{{"a.b", "c.d"}, {"e.f"}, false, true}));
}

TEST(ConfigLoaderParse, ScalarConversions) {
    // Each key in a section has its own default: port changes while local_port stays at 8442.
    EXPECT_EQ(parsed("server: {port: 9000}\n").server, (Config::Server{9000, 8442}));
    // 0x20FB is 8192 + 240 + 11 = 8443. Underscores between digits are dropped, so 8_443 on the
    // next line is the same number.
    EXPECT_EQ(parsed("server: {port: 0x20FB}\n").server.port, 8443);
    EXPECT_EQ(parsed("server: {port: 8_443}\n").server.port, 8443);
    EXPECT_TRUE(parsed("volume: YES\n").volume);
    EXPECT_TRUE(parsed("volume: On\n").volume);
    EXPECT_FALSE(parsed("lock_button: off\n").lockButton);
    EXPECT_FALSE(parsed("volume: null\n").volume);
    // A plain null counts as no value and gives "auto". The quoted 'null' in the refusal table is
    // text, and fails as an unknown browser.
    EXPECT_EQ(parsed("browser: null\n").browser, "auto");
    EXPECT_EQ(parsed("browser: chrome\n").browser, "chrome");
}

TEST(ConfigLoaderParse, OptionalBlocks) {
    // An empty mapping is enough to turn on recent, meeting and lights with their defaults. Media
    // has to name its player, which has no default.
    Config c = parsed("media: {player: spotify}\nrecent: {}\nmeeting: {}\nlights: {}\n");
    EXPECT_EQ(c.media, (Config::Media{"spotify", true, true}));
    EXPECT_EQ(c.recent, (Config::Recent{"onedrive", 30, 30}));
    EXPECT_EQ(c.meeting, (Config::Meeting{"teams", true}));
    EXPECT_EQ(c.lights, (Config::Lights{"elgato", true, true}));

    // A section with no value or a null stays off, unlike an empty mapping.
    c = parsed("media:\nrecent: ~\nmeeting: null\nlights:\n");
    EXPECT_FALSE(c.media || c.recent || c.meeting || c.lights);

    // 0o17 is octal, 8 + 7 = 15, so days becomes 15. Octal needs the 0o prefix; the refusal table
    // shows that a bare leading zero, as in 08443, is not accepted as a number.
    c = parsed("media: {player: spotify, pause_for_calls: no, any_player: false}\n"
               "recent: {count: 5, days: 0o17}\nmeeting: {turn_to_call: false}\n"
               "lights: {with_meetings: false}\n");
    EXPECT_EQ(c.media, (Config::Media{"spotify", false, false}));
    EXPECT_EQ(c.recent, (Config::Recent{"onedrive", 5, 15}));
    EXPECT_EQ(c.meeting, (Config::Meeting{"teams", false}));
    EXPECT_EQ(c.lights, (Config::Lights{"elgato", false, true}));
}

TEST(ConfigLoaderParse, AppsByPresence) {
    // True asks for the standard set, the same result as leaving the key out.
    EXPECT_EQ(parsed("apps: true\n").apps, Config::Apps::standard());
    EXPECT_EQ(parsed("apps: yes\n").apps, Config::Apps::standard());
    // False removes the section, which is not the same as an empty mapping: that gives an Apps
    // value with nothing filled in from the file. An apps key with no value at all is refused.
    EXPECT_EQ(parsed("apps: false\n").apps, std::nullopt);
    EXPECT_EQ(parsed("apps: {}\n").apps, Config::Apps{});
    EXPECT_EQ(parsed("apps: {folders: ~}\n").apps, Config::Apps{});
}

TEST(ConfigLoaderParse, FolderShortNamesAndMappings) {
    using Folder = Config::Apps::Folder;
    // Short names match in any case, and the label takes its standard spelling however the name
    // was typed. Lower-casing has to cover Unicode, since the Kelvin sign is U+212A and would not
    // match after an ASCII-only conversion. Folders given as a mapping are kept as written: the
    // spaces in the label stay, and ~ is not expanded.
    Config c = parsed(
        "apps:\n  folders:\n    - desktop\n    - Desktop\n    - DESKTOP\n    - ONEDRIVE\n"
        "    - oneDrive\n    - home\n    - Applications\n    - dOwNlOaDs\n"
        "    - {label: Work, path: ~/Work}\n    - label: ' Spaced '\n      path: /srv/x\n"
        "    - DES\xE2\x84\xAATOP\n");  // with the Kelvin sign, which lower-cases to k
    EXPECT_EQ(c.apps->folders,
              (std::vector<Folder>{{"Desktop", "~/Desktop"},
                                   {"Desktop", "~/Desktop"},
                                   {"Desktop", "~/Desktop"},
                                   {"OneDrive", "onedrive"},
                                   {"OneDrive", "onedrive"},
                                   {"Home", "~"},
                                   {"Applications", "/Applications"},
                                   {"Downloads", "~/Downloads"},
                                   {"Work", "~/Work"},
                                   {" Spaced ", "/srv/x"},
                                   {"Desktop", "~/Desktop"}}));
}

TEST(ConfigLoaderParse, FocusByPresence) {
    // Only false removes focus. A missing key gives the default Focus, just as true and an empty
    // mapping do, and a key with no value is refused.
    EXPECT_EQ(parsed("focus: false\n").focus, std::nullopt);
    EXPECT_EQ(parsed("focus: true\n").focus, Config::Focus{});
    EXPECT_EQ(parsed("focus: {}\n").focus, Config::Focus{});
    EXPECT_EQ(parsed("focus: {shortcut: Work}\n").focus, Config::Focus{.shortcut = "Work"});
}

TEST(ConfigLoaderParse, ButtonsAndActions) {
    // The media and meeting sections are there because buttons of those types depend on them. The
    // bundle on the media action is not used by that type and is ignored.
    Config c = parsed(
        "media: {player: spotify}\nmeeting: {}\n"
        "pinned:\n"
        "  - {id: mail, label: Mail, icon: envelope, action: {type: app, bundle: com.x.mail}}\n"
        "  - id: play\n    label: Play\n    action: {type: media, command: play_pause, bundle: a.b}\n"
        "  - {id: wow, label: Wow, icon: ~, action: {type: meeting, command: react_wow}}\n");
    // Stops here on a wrong count, because the checks below index the first three buttons.
    ASSERT_EQ(c.pinned.size(), 3u);
    EXPECT_EQ(c.pinned[0],
              (Config::Button{"mail", "Mail", "envelope", Action::app("com.x.mail")}));
    // An icon that is left out and one set to null, as on the third button, both end up empty.
    EXPECT_EQ(c.pinned[1],
              (Config::Button{"play", "Play", std::nullopt, Action::media(MediaCommand::playPause)}));
    EXPECT_EQ(c.pinned[2],
              (Config::Button{"wow", "Wow", std::nullopt, Action::meeting(MeetingCommand::reactWow)}));
}

TEST(ConfigLoaderParse, ListsKeepTheFilesOrder) {
    // A colour with no value and an empty quoted one both mean no colour. A single space is
    // different: it counts as a colour and is refused by validation.
    Config c = parsed(
        "launcher: [Notes, com.example.browser, My Editor 2]\n"
        "edge:\n  profiles:\n    - {folder: Profile 3, name: Work, colour: '#2f6fed'}\n"
        "    - {folder: Default, name: Me, colour: }\n    - {folder: P, name: P, colour: ''}\n");
    EXPECT_EQ(c.launcher, (std::vector<std::string>{"Notes", "com.example.browser", "My Editor 2"}));
    // Profile 3 comes before Default as in the file, so the profiles are not sorted.
    EXPECT_EQ(c.edge.profiles, (std::vector<EdgeProfile>{{"Profile 3", "Work", "#2f6fed"},
                                                         {"Default", "Me", std::nullopt},
                                                         {"P", "P", std::nullopt}}));
}

TEST(ConfigLoaderParse, MergeKeys) {
    // The anchor sits under ports, a key the loader does not know and so ignores. Merging brings
    // in port 9000 and local_port 9001, and the section's own local_port of 9002 wins without
    // counting as a repeated key.
    Config c = parsed("ports: &p {port: 9000, local_port: 9001}\n"
                      "server:\n  <<: *p\n  local_port: 9002\n");
    EXPECT_EQ(c.server, (Config::Server{9000, 9002}));
}

TEST(ConfigLoaderParse, ShippedDefaultFileLoadsAndShowsTheStandardSetup) {
    // The macro must expand to a string literal, since it is joined to the path by placing the two
    // side by side.
    std::ifstream file(PANELWICK_SOURCE_DIR "/resources/panelwick.yaml");
    // If the file cannot be opened, the text is empty and parse() throws the top-level error, so a
    // missing file fails the test.
    Config c = ConfigLoader::parse(std::string(std::istreambuf_iterator<char>(file), {}));
    EXPECT_EQ(c.server, (Config::Server{8443, 8442}));
    // The shipped file turns both parts on itself; a file without a switcher section would leave
    // them off.
    EXPECT_TRUE(c.switcher.windows && c.switcher.desktops);
    EXPECT_EQ(c.apps, Config::Apps::standard());
    EXPECT_EQ(c.focus, Config::Focus{});
    EXPECT_FALSE(c.media || c.recent || c.meeting || c.lights);
}

// The shipped file's commented-out sections ("# media:" and the "#   ..." lines under it)
// must work once uncommented, each on its own.
TEST(ConfigLoaderParse, ShippedExamplesWorkWhenUncommented) {
    std::ifstream file(PANELWICK_SOURCE_DIR "/resources/panelwick.yaml");
    std::vector<std::pair<std::string, std::string>> examples;  // key, uncommented block
    // True while the previous line belonged to an example, so that indented comments elsewhere in
    // the file are not collected.
    bool inBlock = false;
    for (std::string line; std::getline(file, line);) {
        // The first character after "# " that is not a lower-case letter or underscore must be the
        // final colon. In "# media:" that is index 7 of 8 characters, so it starts a block. A
        // sentence such as "# See below:" fails at its capital letter.
        bool start = line.size() > 3 && line.starts_with("# ") && line.back() == ':' &&
                     line.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", 2) == line.size() - 1;
        // For "# media:" the key is the 5 characters from index 2, and the block begins with
        // "media:". Dropping only the first two characters of "#   player: x" leaves two spaces,
        // the indentation that keeps it inside the section.
        if (start)
            examples.emplace_back(line.substr(2, line.size() - 3), line.substr(2) + "\n");
        else if (inBlock && line.starts_with("#   "))
            examples.back().second += line.substr(2) + "\n";
        // Updated last, because the branches above need the state from the previous line. Any line
        // that neither starts nor continues a block ends it.
        inBlock = start || (inBlock && line.starts_with("#   "));
    }
    std::set<std::string> keys;
    for (const auto& [key, block] : examples) {
        SCOPED_TRACE(block);
        keys.insert(key);
        // Media and meeting buttons need their sections.
        std::string needs = (key == "media" || key == "meeting")
                                ? ""
                                : "media: {player: spotify}\nmeeting: {}\n";
        // The media and meeting examples get no extra sections, since a second media or meeting
        // key would be refused as a repeated key.
        Config with, without;
        // A refused example is recorded as a failure and the loop goes on to the remaining ones.
        EXPECT_NO_THROW(with = ConfigLoader::parse(needs + block));
        // Parses the same helper sections without the example, so they do not count as its effect.
        // An empty text would be refused, so the braces stand in for it.
        without = ConfigLoader::parse(needs.empty() ? "{}" : needs);
        EXPECT_NE(with, without) << "the example changes nothing";
    }
    // The set must match exactly: adding, removing or renaming a commented-out section in the
    // shipped file means changing this list. It also catches a file that could not be read, since
    // the loop above would then check nothing and pass.
    EXPECT_EQ(keys, (std::set<std::string>{"pinned", "launcher", "media", "edge", "recent",
                                           "meeting", "apps", "lights"}));
}

}  // namespace
}  // namespace panelwick
