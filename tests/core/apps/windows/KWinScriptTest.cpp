/*
 * Pins down how the JSON text a KWin script sends back becomes a Report, and which script text
 * goes out to KWin. Reports are built by the small helpers below and handed to parse, which
 * refuses a broken answer as a whole but lets a bad member of a window fall back to its default.
 * The later tests turn a Target and a Command into JavaScript and search it for the calls it must
 * hold, with hostile ids and texts among the inputs. The last one follows WindowNumbers over
 * several assign calls, where each call depends on the state left by the one before.
 */
#include <gtest/gtest.h>

#include "core/apps/windows/KWinScript.hpp"
#include "core/base/Text.hpp"

namespace panelwick {
namespace {

using KWinScript::Report;
using KWinScript::Window;

// Both ids are written in lower case, the form parse and command give back, so tests can send the
// upper-case form and still compare with these.
const std::string one = "{fef0c299-9016-4355-a5f0-f6f2df302f68}";
const std::string two = "{cabdc942-c2f2-459e-afb5-d20859d79a81}";

// Wraps raw JSON window entries, already joined by commas, into a report. The rest must not be
// empty, because a comma is written before it. By default the current desktop is index 1 of 4, so
// tests about windows have a valid desktop range of 0 to 3.
std::string report(const std::string& windows, const std::string& rest = R"("desktop":1,"desktops":4)") {
    return R"({"token":0,"windows":[)" + windows + "]," + rest + "}";
}

// Members are raw JSON text without a leading comma. The comma is added only when there are some,
// so an empty string gives an object that holds just the id.
std::string window(const std::string& id, const std::string& members = "") {
    return R"({"id":")" + id + R"(")" + (members.empty() ? "" : "," + members) + "}";
}

TEST(KWinScript, ReadsWhatTheScriptSends) {
    // A report as KWin 5.27 sent it for two GTK windows.
    const std::string answer =
        R"({"token":0,"windows":[{"id":"{fef0c299-9016-4355-a5f0-f6f2df302f68}","pid":29468,"resourceClass":"gtkapp.py",)"
        R"("resourceName":"python3.11","desktopFile":"gtkapp.py","caption":"Draft one","minimized":true,"fullScreen":false,)"
        R"("kind":"normal","desktop":0},{"id":"{cabdc942-c2f2-459e-afb5-d20859d79a81}","pid":29468,"resourceClass":"gtkapp.py",)"
        R"("resourceName":"python3.11","desktopFile":"gtkapp.py","caption":"Draft two","minimized":false,"fullScreen":true,)"
        R"("kind":"dialog","desktop":-1}],"active":"{CABDC942-C2F2-459E-AFB5-D20859D79A81}","desktop":2,"desktops":4})";
    const auto got = KWinScript::parse(answer);
    ASSERT_TRUE(got);
    // Members left out here are expected to hold their defaults. So the second window's desktop of
    // -1 must read as no desktop at all, while 0 on the first window is a real index and is kept.
    EXPECT_EQ(*got, (Report{.windows = {Window{.id = one,
                                               .pid = 29468,
                                               .resourceClass = "gtkapp.py",
                                               .resourceName = "python3.11",
                                               .desktopFile = "gtkapp.py",
                                               .caption = "Draft one",
                                               .minimised = true,
                                               .desktop = 0},
                                        Window{.id = two,
                                               .pid = 29468,
                                               .resourceClass = "gtkapp.py",
                                               .resourceName = "python3.11",
                                               .desktopFile = "gtkapp.py",
                                               .caption = "Draft two",
                                               .fullScreen = true,
                                               .kind = Window::Kind::dialog}},
                            .active = two,  // ids compare in lower case
                            .currentDesktop = 2,
                            .desktopCount = 4}));
}

TEST(KWinScript, RefusesWhatIsNoReport) {
    // The windows member has to be an array, and a token has to be a non-negative integer that a
    // double can hold exactly: 9007199254740993 is 2^53 + 1, the first integer that cannot be. The
    // last answer carries a byte that is not valid UTF-8.
    for (const std::string& answer :
         {std::string(""), std::string("[]"), std::string("{}"), std::string(R"({"windows":{}})"),
          std::string(R"({"windows":[],"token":-1})"), std::string(R"({"windows":[],"token":"1"})"),
          std::string(R"({"windows":[],"token":9007199254740993})"), std::string(R"({"windows":[)"),
          std::string("{\"windows\":[{\"id\":\"\xff\"}]}")})
        EXPECT_EQ(KWinScript::parse(answer), std::nullopt) << answer;
    // The padding alone is answerLimit bytes long, so with the text around it the answer is over
    // the limit although its JSON is well formed.
    EXPECT_EQ(KWinScript::parse(R"({"windows":[], "pad":")" + std::string(KWinScript::answerLimit, 'x') + "\"}"),
              std::nullopt);
}

// One unusable member must cost only that member: the window stays listed and the member takes its
// default. The pid 4294967296 is 2^32, one more than 32 bits can hold, and must not wrap round to
// 0 or be cut. Desktop indexes start at 0, so with four desktops 3 is the last good one and 4 is
// dropped.
TEST(KWinScript, WindowMembersOutOfRangeFallBack) {
    const struct {
        std::string members;
        Window want;
    } table[] = {
        {"", Window{.id = one}},
        {R"("pid":-4)", Window{.id = one}},
        {R"("pid":4294967296)", Window{.id = one}},
        {R"("pid":"12")", Window{.id = one}},
        {R"("pid":12.5)", Window{.id = one}},
        {R"("desktop":4)", Window{.id = one}},  // past the four Desktops
        {R"("desktop":3)", Window{.id = one, .desktop = 3}},
        {R"("kind":"panel")", Window{.id = one, .kind = Window::Kind::panel}},
        {R"("kind":"dock")", Window{.id = one, .kind = Window::Kind::panel}},
        {R"("kind":7)", Window{.id = one}},
        {R"("minimized":1,"fullScreen":"yes")", Window{.id = one}},
        {R"("caption":null,"resourceClass":5)", Window{.id = one}},
    };
    for (const auto& row : table) {
        // Each row becomes the single window of an otherwise good report, so a mismatch can only
        // come from the members of that row.
        const auto got = KWinScript::parse(report(window(one, row.members)));
        ASSERT_TRUE(got) << row.members;
        ASSERT_EQ(got->windows.size(), 1u) << row.members;
        EXPECT_EQ(got->windows[0], row.want) << row.members;
    }
}

TEST(KWinScript, KeepsOnlyWellFormedUniqueIds) {
    // Seven entries go in and two come out. The id 42 has no braces or groups, the next is one
    // digit short, the empty array is no object and the id 17 is no string. The repeated id is
    // dropped as well. The active id is well formed but matches no listed window.
    const auto got = KWinScript::parse(report(window("42") + "," + window("{fef0c299-9016-4355-a5f0-f6f2df302f6}") + "," +
                                              window(one) + "," + "[]" + "," + window(one, R"("caption":"again")") +
                                              "," + R"({"id":17})" + "," + window(two),
                                              R"("active":"{00000000-0000-0000-0000-000000000000}","desktops":1)"));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->windows.size(), 2u);
    // Comparing the whole window shows that the first entry of a repeated id wins: the caption
    // "again" from the second one must not be merged in.
    EXPECT_EQ(got->windows[0], Window{.id = one});
    EXPECT_EQ(got->windows[1].id, two);
    EXPECT_EQ(got->active, std::nullopt) << "an active window that is not listed is none";
    // The report gives a count but no current desktop, and the count is kept all the same.
    EXPECT_EQ(got->currentDesktop, std::nullopt);
    EXPECT_EQ(got->desktopCount, 1);
}

TEST(KWinScript, Desktops) {
    // The current desktop counts only if it is an index below the count, so 0 of 1 is good and 1
    // of 1 is not. A count of 70000 is out of range and reads as 0, which leaves no valid index,
    // so the current desktop 0 is dropped with it.
    const struct {
        std::string rest;
        std::optional<int> current;
        int count;
    } table[] = {
        {R"("desktop":0,"desktops":1)", 0, 1},
        {R"("desktop":1,"desktops":1)", std::nullopt, 1},
        {R"("desktop":-1,"desktops":2)", std::nullopt, 2},
        {R"("desktop":0,"desktops":0)", std::nullopt, 0},
        {R"("desktop":0,"desktops":70000)", std::nullopt, 0},
        {R"("desktops":3)", std::nullopt, 3},
        {R"("desktop":"1","desktops":3)", std::nullopt, 3},
    };
    for (const auto& row : table) {
        const auto got = KWinScript::parse(report("", row.rest));
        ASSERT_TRUE(got) << row.rest;
        EXPECT_EQ(got->currentDesktop, row.current) << row.rest;
        EXPECT_EQ(got->desktopCount, row.count) << row.rest;
    }
}

// The backslash sequences stand in raw strings, so they reach the parser as JSON escapes and
// become control characters only once decoded. Cleaning therefore has to work on the decoded text.
TEST(KWinScript, TextsAreCleanedWhereTheyEnter) {
    const std::string longTitle(5000, 'x');
    const auto got = KWinScript::parse(report(
        window(one, R"("caption":"In\u0001box\u001b[31m\u007f\n","resourceClass":"org.\tExample","desktopFile":")" +
                        std::string(400, 'a') + R"(")") +
        "," + window(two, R"("caption":")" + longTitle + R"(","resourceName":"\ud83d\ude00 ok \u00e9")")));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->windows.size(), 2u);
    // Control characters are removed, not replaced. Of a terminal colour sequence only the escape
    // character goes, and the printable [31m stays.
    EXPECT_EQ(got->windows[0].caption, "Inbox[31m");
    EXPECT_EQ(got->windows[0].resourceClass, "org.Example");
    // The 400 letters sent are cut to nameLimit, and the 5000 of the other window's caption to
    // titleLimit.
    EXPECT_EQ(got->windows[0].desktopFile, std::string(KWinScript::nameLimit, 'a'));
    EXPECT_EQ(got->windows[1].caption, std::string(KWinScript::titleLimit, 'x'));
    // The surrogate pair must join into one four-byte UTF-8 character, and text outside ASCII
    // passes through cleaning unchanged.
    EXPECT_EQ(got->windows[1].resourceName, "\xF0\x9F\x98\x80 ok \xC3\xA9");
}

TEST(KWinScript, QuotedIsOneInertStringLiteral) {
    // The result includes its surrounding quotes and can be pasted into a script as it is. Quotes
    // and backslashes are escaped so that input cannot end the literal early. U+2028 and U+2029
    // are escaped too, because older JavaScript engines treat them as line ends, which a string
    // literal may not contain.
    const struct {
        std::string in, out;
    } table[] = {
        {"", R"("")"},
        {":1.42", R"(":1.42")"},
        {R"(a"); workspace.activeClient = null; (")", R"("a\"); workspace.activeClient = null; (\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"line\nfeed\r\x7f", R"("line\u000afeed\u000d\u007f")"},
        {"sep\xE2\x80\xA8par\xE2\x80\xA9", R"("sep\u2028par\u2029")"},
        {"caf\xC3\xA9 \xFF", "\"caf\xC3\xA9 \xEF\xBF\xBD\""},  // invalid UTF-8 is repaired
    };
    for (const auto& row : table) EXPECT_EQ(KWinScript::quoted(row.in), row.out) << row.in;
}

TEST(KWinScript, WindowIds) {
    for (std::string_view good : {std::string_view(one), std::string_view("{CABDC942-C2F2-459E-AFB5-D20859D79A81}")})
        EXPECT_TRUE(KWinScript::isWindowId(good)) << good;
    // Braces, hyphens and hex digits are each checked at their place: one id has a g as its last
    // digit, one an x where the first hyphen belongs, and others lack a brace or have one too
    // many.
    for (std::string_view bad : {"", "fef0c299-9016-4355-a5f0-f6f2df302f68", "{fef0c299-9016-4355-a5f0-f6f2df302f6g}",
                                 "{fef0c299x9016-4355-a5f0-f6f2df302f68}", "{fef0c299-9016-4355-a5f0-f6f2df302f68",
                                 "{fef0c299-9016-4355-a5f0-f6f2df302f68}}", "{\"); x(); (\"-0000-0000-0000-0000000}"})
        EXPECT_FALSE(KWinScript::isWindowId(bad)) << bad;
}

// The four strings are the first arguments of callDBus in the script, in this order: service,
// path, interface and method.
const KWinScript::Target target{":1.42", "/org/example/Windows", "org.example.Windows", "Report"};

TEST(KWinScript, ScriptsReportToTheTarget) {
    const std::string watcher = KWinScript::watcher(target);
    EXPECT_NE(watcher.find(R"(callDBus(":1.42", "/org/example/Windows", "org.example.Windows", "Report",)"),
              std::string::npos);
    // Both KWin 5 and Plasma 6 names are there, chosen at run time.
    for (std::string_view name : {"clientList", "windowList", "activeClient", "activeWindow", "clientAdded",
                                  "windowAdded", "clientRemoved", "windowRemoved", "clientActivated", "windowActivated"})
        EXPECT_NE(watcher.find(name), std::string::npos) << name;
    // This check works because the target itself holds no @ sign, so one that is left over must
    // come from the script's template.
    EXPECT_EQ(watcher.find('@'), std::string::npos) << "every placeholder is filled";

    // A target whose text looks like a placeholder stays what it is.
    const auto odd = KWinScript::watcher({"@path@", "/p", "i.f", "M"});
    EXPECT_NE(odd.find(R"(callDBus("@path@", "/p", "i.f", "M",)"), std::string::npos);
}

TEST(KWinScript, Commands) {
    using Action = KWinScript::Command::Action;
    // The has text must occur in an accepted script. The upper-case id has to arrive in lower case
    // inside find, and a token of 2^53 + 1 is refused because a JavaScript number cannot hold it
    // exactly.
    const struct {
        KWinScript::Command command;
        std::string has;  // empty: refused
    } table[] = {
        {{.action = Action::report, .token = 9}, "report(9, null);"},
        {{.action = Action::activate, .window = "{CABDC942-C2F2-459E-AFB5-D20859D79A81}", .token = 3},
         "find(\"" + two + "\")"},
        {{.action = Action::activate, .window = "{\"); workspace.activeClient = null; (\"}"}, ""},
        {{.action = Action::minimise, .window = one}, "w.minimized = true"},
        {{.action = Action::minimise, .window = "17"}, ""},
        {{.action = Action::showDesktop, .desktop = 2}, "show(2)"},
        {{.action = Action::showDesktop, .desktop = -1}, ""},
        {{.action = Action::showDesktop, .desktop = 70000}, ""},
        {{.action = Action::report, .token = (1ull << 53) + 1}, ""},
    };
    for (const auto& row : table) {
        const auto script = KWinScript::command(target, row.command);
        if (row.has.empty()) {
            EXPECT_EQ(script, std::nullopt) << row.command.window;
            continue;
        }
        ASSERT_TRUE(script) << row.has;
        EXPECT_NE(script->find(row.has), std::string::npos) << row.has;
        // Whatever the command does, its script also reports with the command's own token, so the
        // answer can be matched to the command. Rows that set no token are checked with the
        // default one.
        EXPECT_NE(script->find("report(" + std::to_string(row.command.token) + ", null);"), std::string::npos);
    }
}

TEST(KWinScript, WindowNumbersStayWhileTheWindowLives) {
    // One object is used throughout, so the order of the calls matters. Numbers come back in the
    // order of the windows passed in.
    KWinScript::WindowNumbers numbers;
    const std::string three = "{00000000-0000-0000-0000-000000000003}";
    EXPECT_EQ(numbers.assign({Window{.id = one}, Window{.id = two}}), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(numbers.assign({Window{.id = two}, Window{.id = three}}), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(numbers.number(one), std::nullopt) << "a window that went is forgotten";
    // The first window was numbered 1, left, and is now seen as new. It gets 4, since 1 to 3 were
    // given out before.
    EXPECT_EQ(numbers.assign({Window{.id = one}}), (std::vector<std::uint64_t>{4})) << "numbers are never reused";
    EXPECT_EQ(numbers.id(4), one);
    // The second window was absent from the last assign, so its number leads nowhere, in the same
    // way as a forgotten id has no number.
    EXPECT_EQ(numbers.id(2), std::nullopt);
}

}  // namespace
}  // namespace panelwick
