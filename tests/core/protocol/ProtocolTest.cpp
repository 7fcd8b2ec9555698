/*
 * Checks both directions of the panel's JSON protocol: which client texts ClientMessage::parse
 * accepts and what they become, and the exact text ServerMessage::json writes. Most parsing tests
 * are tables of input and wanted result handed to expectParses, where an empty result stands for a
 * refusal. The server tests build views or a Snapshot, turn them into JSON and compare the whole
 * string, so key order, escaping and left-out keys are part of what is pinned. The tests share
 * only constants and small helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocol/Protocol.hpp"

namespace panelwick {
namespace {

using M = ClientMessage;

// Wraps one message alternative in an engaged optional, so a table row can hold either msg(...)
// for an accepted text or {} for a refused one.
std::optional<M> msg(auto value) { return M{std::move(value)}; }

// One row of a parsing table. Both members are filled by position, which is why a bare {} in
// second place reads as "no message".
struct ParseCase {
    std::string text;
    // Empty means that parse must refuse the text; otherwise the parsed message has to equal this
    // one.
    std::optional<M> want;
};

// Runs a whole table through parse. The checks are EXPECT and not ASSERT, so one bad row does not
// hide the rows after it, and each failure prints the text of its row because a table has no other
// label.
void expectParses(const std::vector<ParseCase>& cases) {
    for (const auto& c : cases) {
        auto got = ClientMessage::parse(c.text);
        EXPECT_EQ(got.has_value(), c.want.has_value()) << c.text;
        // Both optionals must be engaged before they are dereferenced. When only one is, the check
        // above has already reported the row.
        if (got && c.want) {
            // Comparing inside EXPECT_TRUE needs nothing but the message's operator==; a failure
            // shows the input text instead of the two messages.
            EXPECT_TRUE(*got == *c.want) << c.text;
        }
    }
}

// Exactly 64 characters, the longest id accepted for a plain action. Rows add one more "a" to step
// over the limit, so changing this length breaks the tests on both sides of it.
const std::string id64(64, 'a');
// The same sixteen digits are spelled out inside the JSON literals of the tables. Change them in
// both places or the expected messages no longer match.
const std::string hex16 = "0123456789abcdef";

}  // namespace

// Accepted forms, with both ends of the numeric ranges: volume 0 and 100, launcher position 0 and
// 47, folder 0 and 11, brightness 1 and 100, temperature 143 and 344. The values one step outside
// are refused in FieldChecksRefuse and LauncherOps, so a moved limit has to be changed here and
// there.
TEST(ClientMessage, EachTypeWithItsFields) {
    // The light rows name just the fields the text carries, which leaves the others empty. A text
    // with "on":false must give a set false, not an unset field: the first is a change to the
    // light, the second is none.
    expectParses({
        {R"({"type":"action","id":"lights.desk-1_x"})", msg(M::Action{"lights.desk-1_x"})},
        {R"({"type":"app","verb":"hide","bundleID":"com.apple.Safari"})",
         msg(M::App{AppVerb::hide, "com.apple.Safari"})},
        {R"({"type":"app","verb":"windows","bundleID":"com.apple.Safari"})",
         msg(M::App{AppVerb::windows, "com.apple.Safari"})},
        {R"({"type":"edge","folder":"Profile 1"})", msg(M::Edge{"Profile 1"})},
        {R"({"type":"launcher","op":"add","bundleID":"com.apple.Notes"})",
         msg(M::Launcher{LauncherEdit::add("com.apple.Notes")})},
        {R"({"type":"launcher","op":"remove","bundleID":"com.apple.Notes"})",
         msg(M::Launcher{LauncherEdit::remove("com.apple.Notes")})},
        {R"({"type":"launcher","op":"move","bundleID":"com.apple.Notes","to":47})",
         msg(M::Launcher{LauncherEdit::move("com.apple.Notes", 47)})},
        {R"({"type":"launcher","op":"move","bundleID":"com.apple.Notes","to":0})",
         msg(M::Launcher{LauncherEdit::move("com.apple.Notes", 0)})},
        {R"({"type":"launcher","op":"list"})", msg(M::Launcher{LauncherEdit::list()})},
        {R"({"type":"volume","level":100})", msg(M::Volume{100})},
        {R"({"type":"volume","level":0})", msg(M::Volume{0})},
        {R"({"type":"recent","id":"0123456789abcdef"})", msg(M::Recent{hex16})},
        {R"({"type":"light","id":"0123456789abcdef","on":false})",
         msg(M::Light{hex16, LightChange{.on = false}})},
        {R"({"type":"light","id":"0123456789abcdef","brightness":1,"temperature":344})",
         msg(M::Light{hex16, LightChange{.brightness = 1, .temperature = 344}})},
        {R"({"type":"light","id":"0123456789abcdef","on":true,"brightness":100,"temperature":143})",
         msg(M::Light{hex16, LightChange{.on = true, .brightness = 100, .temperature = 143}})},
        {R"({"type":"window","id":"0123456789abcdef"})", msg(M::Window{hex16})},
        {R"({"type":"desktop","move":"left"})", msg(M::Desktop{DesktopMove::left})},
        {R"({"type":"desktop","move":"overview"})", msg(M::Desktop{DesktopMove::overview})},
        {R"({"type":"launch","bundleID":"com.apple.Notes"})", msg(M::Launch{"com.apple.Notes"})},
        {R"({"type":"folder","to":11})", msg(M::Folder{11})},
        {R"({"type":"folder","to":0})", msg(M::Folder{0})},
        {R"({"type":"capture","kind":"tools"})", msg(M::Capture{CaptureKind::tools})},
        {R"({"type":"awake","on":false})", msg(M::Awake{false})},
        {R"({"type":"awake","on":true})", msg(M::Awake{true})},
        {R"({"type":"new","bundleID":"com.microsoft.Word"})", msg(M::NewItem{"com.microsoft.Word"})},
        {R"({"type":"desktops"})", msg(M::Desktops{})},
        {R"({"type":"library"})", msg(M::Library{})},
        {R"({"type":"lock"})", msg(M::Lock{})},
        {R"({"type":"join"})", msg(M::Join{})},
        {R"({"type":"focus"})", msg(M::Focus{})},
        // White space between tokens is JSON too.
        {" { \"type\" : \"lock\" } ", msg(M::Lock{})},
    });
}

// Most Linux apps are known by a desktop id without a dot; every message naming an app takes one.
TEST(ClientMessage, DesktopIDsWithoutADot) {
    // The length limit of an action id depends on its prefix. After "launch." a full 64-character
    // app id still fits, 7 + 64 = 71 characters in all, while a plain action id ends at 64. The
    // row with one more "a" has 65 after the prefix and is refused, and so is the one whose app id
    // starts with a dash.
    expectParses({
        {R"({"type":"app","verb":"activate","bundleID":"google-chrome"})",
         msg(M::App{AppVerb::activate, "google-chrome"})},
        {R"({"type":"app","verb":"windows","bundleID":"teams"})", msg(M::App{AppVerb::windows, "teams"})},
        {R"({"type":"launcher","op":"add","bundleID":"firefox-esr"})",
         msg(M::Launcher{LauncherEdit::add("firefox-esr")})},
        {R"({"type":"launch","bundleID":"vlc"})", msg(M::Launch{"vlc"})},
        {R"({"type":"action","id":"launch.vlc"})", msg(M::Action{"launch.vlc"})},
        // The launcher's button of an app whose id is as long as an id may be.
        {R"({"type":"action","id":"launch.)" + id64 + R"("})", msg(M::Action{"launch." + id64})},
        {R"({"type":"action","id":"launch.)" + id64 + R"(a"})", {}},
        {R"({"type":"action","id":"launch.-)" + id64 + R"("})", {}},
    });
}

// Each row breaks a rule of a field its message reads, inside JSON that is otherwise well formed,
// so a refusal comes from the field check and not from the JSON reader. The two accepted rows sit
// beside their refused neighbours to show the limit is inclusive: 64 characters pass and 65 do
// not, for action ids as for edge folders.
TEST(ClientMessage, FieldChecksRefuse) {
    // Ids of recent items and lights are exactly 16 lowercase hex digits: 15, 17 or uppercase ones
    // are refused. App ids may not start with a dash or dot, end in a dot, or hold two dots in a
    // row or a slash. A light message with an id but no change is refused too, since at least one
    // of its three settings has to be present.
    expectParses({
        {R"({"type":"action","id":")" + id64 + R"("})", msg(M::Action{id64})},
        {R"({"type":"action","id":")" + id64 + R"(a"})", {}},
        {R"({"type":"action","id":"a b"})", {}},
        {R"({"type":"action","id":""})", {}},
        {R"({"type":"action"})", {}},
        {R"({"type":"app","bundleID":"com.apple.Safari"})", {}},               // no verb
        {R"({"type":"app","verb":"hide","bundleID":"-Safari"})", {}},          // an option
        {R"({"type":"app","verb":"hide","bundleID":"a/b"})", {}},
        {R"({"type":"app","verb":"hide","bundleID":"com.apple."})", {}},
        {R"({"type":"app","verb":"hide","bundleID":".com.apple"})", {}},
        {R"({"type":"app","verb":"hide","bundleID":"com..apple"})", {}},
        {R"({"type":"app","verb":"open","bundleID":"com.apple.Safari"})", {}},
        {R"({"type":"edge","folder":".x"})", {}},
        {R"({"type":"edge","folder":"-x"})", {}},
        {R"({"type":"edge","folder":""})", {}},
        {R"({"type":"edge","folder":")" + std::string(65, 'p') + R"("})", {}},
        {R"({"type":"edge","folder":")" + std::string(64, 'p') + R"("})",
         msg(M::Edge{std::string(64, 'p')})},
        {R"({"type":"volume","level":101})", {}},
        {R"({"type":"volume","level":-1})", {}},
        {R"({"type":"volume","level":"50"})", {}},
        {R"({"type":"volume"})", {}},
        {R"({"type":"recent","id":"0123456789ABCDEF"})", {}},
        {R"({"type":"recent","id":"0123456789abcde"})", {}},
        {R"({"type":"recent","id":"0123456789abcdef0"})", {}},
        {R"({"type":"light","id":"0123456789abcdef"})", {}},  // no change at all
        {R"({"type":"light","id":"0123456789abcdef","brightness":0})", {}},
        {R"({"type":"light","id":"0123456789abcdef","brightness":101})", {}},
        {R"({"type":"light","id":"0123456789abcdef","temperature":142})", {}},
        {R"({"type":"light","id":"0123456789abcdef","temperature":345})", {}},
        {R"({"type":"light","id":"0123456789ABCDEF","on":true})", {}},
        {R"({"type":"light","id":"0123456789abcde","on":true})", {}},
        {R"({"type":"light","id":"0123456789abcdef0","on":true})", {}},
        {R"({"type":"window","id":"x"})", {}},
        {R"({"type":"desktop"})", {}},
        {R"({"type":"desktop","move":"up"})", {}},
        {R"({"type":"launch","bundleID":"notes."})", {}},
        {R"({"type":"folder","to":12})", {}},
        {R"({"type":"folder","to":-1})", {}},
        {R"({"type":"folder"})", {}},
        {R"({"type":"capture"})", {}},
        {R"({"type":"capture","kind":"window"})", {}},
        {R"({"type":"awake","on":null})", {}},
        {R"({"type":"awake"})", {}},
        {R"({"type":"new","bundleID":"-word"})", {}},
    });
}

// The fields a launcher message needs depend on its "op": "add" needs a valid bundleID, "move"
// needs that and a "to" from 0 to 47, and "list" needs neither. That is why "to":99 passes with
// "list" while "to":48 is refused with "move". Op names are matched by case, so "List" is unknown.
TEST(ClientMessage, LauncherOps) {
    expectParses({
        // "list" looks at nothing else.
        {R"({"type":"launcher","op":"list","bundleID":"not valid"})", msg(M::Launcher{LauncherEdit::list()})},
        {R"({"type":"launcher","op":"list","to":99})", msg(M::Launcher{LauncherEdit::list()})},
        {R"({"type":"launcher","op":"add"})", {}},
        {R"({"type":"launcher","bundleID":"com.apple.Notes"})", {}},
        {R"({"type":"launcher","op":"clear","bundleID":"com.apple.Notes"})", {}},
        {R"({"type":"launcher","op":"List"})", {}},
        {R"({"type":"launcher","op":"move","bundleID":"com.apple.Notes","to":48})", {}},
        {R"({"type":"launcher","op":"move","bundleID":"com.apple.Notes","to":-1})", {}},
        {R"({"type":"launcher","op":"move","bundleID":"com.apple.Notes"})", {}},
        {R"({"type":"launcher","op":"add","bundleID":".Notes"})", {}},
    });
}

// Refusals that come before any field of a message matters: text that is not JSON, JSON whose top
// level is not an object, and a "type" that is absent, not a string or not a known name.
TEST(ClientMessage, ShapeAndTypeRefusals) {
    // The input has to be one complete JSON value. A valid object followed by more text, or by a
    // second valid object, is refused as a whole; the first object is not taken on its own.
    // Invalid UTF-8 refuses the message even inside a key that would be ignored.
    expectParses({
        {"", {}},
        {"lock", {}},
        {R"({"type":"Action","id":"x"})", {}},  // case matters
        {R"({"type":"unknown"})", {}},
        {R"({"id":"x"})", {}},
        {R"({"type":null})", {}},
        {R"({"type":5})", {}},
        {R"({"type":["lock"]})", {}},
        {R"(["lock"])", {}},
        {R"("lock")", {}},
        {"null", {}},
        {"5", {}},
        {R"({"type":"lock")", {}},
        {R"({"type":"lock"} x)", {}},
        {R"({"type":"lock"}{"type":"lock"})", {}},
        {"{\"type\":\"lock\",\"x\":\"\xff\"}", {}},  // not UTF-8
    });
}

// Known keys are checked for type in every message, including messages that do not use them. Most
// rows use "lock", which reads no other field, so an accepted or refused row shows the effect of
// that general check alone.
TEST(ClientMessage, KeysOfTheShapeKeepTheirTypeInEveryMessage) {
    // The repeated-key rows fix when the type check happens: "level":"x" followed by "level":7
    // gives 7, and the reverse order is refused. Checking each value as it is met would refuse the
    // first of these, so only the value that remains may be judged.
    expectParses({
        // Keys outside the shape are ignored, whatever they hold.
        {R"({"type":"lock","extra":{"a":[1,2.5,null]},"other":"x"})", msg(M::Lock{})},
        // Null is the same as absent, in read and unread keys.
        {R"({"type":"lock","verb":null,"to":null,"on":null,"id":null})", msg(M::Lock{})},
        {R"({"type":"volume","level":null})", {}},
        {R"({"type":"action","id":"x","to":null})", msg(M::Action{"x"})},
        // A wrong type in a key the message does not read still refuses it.
        {R"({"type":"lock","id":5})", {}},
        {R"({"type":"lock","on":1})", {}},
        {R"({"type":"lock","on":"true"})", {}},
        {R"({"type":"desktops","to":"x"})", {}},
        {R"({"type":"lock","bundleID":false})", {}},
        {R"({"type":"lock","op":[]})", {}},
        {R"({"type":"lock","folder":{}})", {}},
        {R"({"type":"lock","level":true})", {}},
        // "verb", "move" and "kind" must hold a listed text wherever they appear.
        {R"({"type":"lock","verb":"open"})", {}},
        {R"({"type":"lock","verb":"hide"})", msg(M::Lock{})},
        {R"({"type":"lock","move":"up"})", {}},
        {R"({"type":"lock","kind":"bogus"})", {}},
        {R"({"type":"lock","kind":"screen","move":"right"})", msg(M::Lock{})},
        // Of a repeated key the last one counts, also for its type.
        {R"({"type":"volume","level":5,"level":7})", msg(M::Volume{7})},
        {R"({"type":"volume","level":"x","level":7})", msg(M::Volume{7})},
        {R"({"type":"volume","level":7,"level":"x"})", {}},
    });
}

// Integers must be written as integers and fit a signed 64-bit number. Both ends, 2^63 - 1 and
// -2^63, pass, and one step beyond either is refused. The "lock" rows put the number in a key that
// message does not read, so no narrower range check can be the cause of the refusal.
TEST(ClientMessage, IntegersAreWholeAndFitSixtyFourBits) {
    // The folder row guards against wrap-around: 18446744073709551617 is 2^64 + 1, which cut down
    // to 64 bits would become 1, a valid folder. 50.0 and 5e1 are refused although their value is
    // whole, because the way the number is written counts; -0 is an integer and gives 0.
    expectParses({
        {R"({"type":"lock","to":9223372036854775807})", msg(M::Lock{})},
        {R"({"type":"lock","to":-9223372036854775808})", msg(M::Lock{})},
        {R"({"type":"lock","to":9223372036854775808})", {}},
        {R"({"type":"lock","to":18446744073709551615})", {}},
        {R"({"type":"lock","to":18446744073709551616})", {}},
        {R"({"type":"lock","to":-9223372036854775809})", {}},
        {R"({"type":"lock","level":1e400})", {}},
        {R"({"type":"lock","brightness":1.5})", {}},
        {R"({"type":"volume","level":50.0})", {}},
        {R"({"type":"volume","level":5e1})", {}},
        {R"({"type":"volume","level":50.5})", {}},
        {R"({"type":"volume","level":-0})", msg(M::Volume{0})},
        {R"({"type":"folder","to":18446744073709551617})", {}},
    });
}

// The limit is inclusive and counts bytes: 1024 are accepted and 1025 are not. The padding sits in
// a key outside the message shape, so its content has no effect on the result.
TEST(ClientMessage, TextOfAtMost1024Bytes) {
    // Pad an ignored key with two-byte characters so bytes, not characters, are counted.
    const std::string head = R"({"type":"lock","pad":")";
    const std::string tail = R"("})";
    // Head and tail take 22 + 2 = 24 bytes, so the first loop appends 500 two-byte characters,
    // 1000 bytes, and lands on 1024. The second loop then has nothing to add; it fills the one
    // byte left over when head and tail together have an odd length.
    std::string pad;
    while (head.size() + pad.size() + tail.size() + 2 <= 1024) pad += "\xc3\xa9";
    while (head.size() + pad.size() + tail.size() < 1024) pad += "x";
    std::string exact = head + pad + tail;
    // Asserting the size first keeps the test honest: if the head changed and the padding missed
    // the mark, the parse below would no longer be testing the limit.
    ASSERT_EQ(exact.size(), 1024u);
    // This text has 1024 bytes but only 524 characters.
    EXPECT_TRUE(ClientMessage::parse(exact));
    // One more byte inside the padding keeps the JSON valid, so length is the only reason left for
    // the refusal.
    std::string over = head + pad + "x" + tail;
    ASSERT_EQ(over.size(), 1025u);
    EXPECT_FALSE(ClientMessage::parse(over));
    // Far fewer than 1024 characters, but more than 1024 bytes.
    std::string wide = head + std::string(600 * 2, 'x') + tail;
    EXPECT_FALSE(ClientMessage::parse(wide));
}

TEST(AppVerbs, TextsRoundTrip) {
    // Walks allCases so that a verb added there is covered without touching this test. It catches
    // two verbs sharing one text, as well as a verb whose text is not read back.
    for (AppVerb verb : AppVerbs::allCases()) EXPECT_EQ(AppVerbs::fromRaw(AppVerbs::rawValue(verb)), verb);
    EXPECT_EQ(AppVerbs::rawValue(AppVerb::activate), "activate");
    // The match is exact: a different case or an empty text gives no verb, never a default one.
    EXPECT_EQ(AppVerbs::fromRaw("Hide"), std::nullopt);
    EXPECT_EQ(AppVerbs::fromRaw(""), std::nullopt);
}

// ---- Server messages

namespace {
// Takes the snapshot by value and moves it into the message, so callers can pass one they still
// need.
std::string stateJSON(Snapshot s) { return ServerMessage{ServerMessage::State{std::move(s)}}.json(); }
}  // namespace

// Compares whole strings, so any change in key order, escaping or the set of keys fails here. Keys
// are in ascending order, with "type" sorted among them and not put first; a slash is written as
// \/ and a quote as \".
TEST(ServerMessage, GoldenTexts) {
    SystemView stats{.cpu = 12,
                     .memoryUsed = 8,
                     .memoryTotal = 16,
                     .diskUsed = 100,
                     .diskTotal = 500,
                     .down = 3,
                     .up = 4,
                     .uptime = 3600,
                     .os = "14.5"};
    // Differs from the first view by two optional fields only. Its expected text gains
    // "battery":80 and "charging":false, which shows that a false that was set is written, while
    // an unset field leaves no key.
    SystemView withBattery = stats;
    withBattery.battery = 80;
    withBattery.charging = false;
    // The title holds a slash to show that values inside nested objects are escaped the same way
    // as top-level texts.
    WindowView window{.id = "3b65ef49ef4dead0",
                      .title = "Mail / Inbox",
                      .minimised = false,
                      .fullScreen = true,
                      .bundleID = "com.apple.mail",
                      .app = "Mail"};
    // Pairs a message with its exact text. The inner braces in the rows build a ServerMessage from
    // one of its alternatives; the empty ones pin what a default message looks like, such as a
    // state that still lists its four arrays and "launcherEditable".
    struct Case {
        ServerMessage message;
        // A view is enough because it points at string literals, which live as long as the
        // program.
        std::string_view json;
    } cases[] = {
        {ServerMessage::heartbeat(), R"({"type":"heartbeat"})"},
        {ServerMessage::locked(), R"({"type":"locked"})"},
        {ServerMessage::outcome("refused: unknownApp"), R"({"outcome":"refused: unknownApp","type":"outcome"})"},
        {ServerMessage::outcome("failed: \"~/a/b\" is gone"), R"({"outcome":"failed: \"~\/a\/b\" is gone","type":"outcome"})"},
        {{ServerMessage::Desktops{}}, R"({"type":"desktops","windows":[]})"},
        {{ServerMessage::Windows{"com.apple.Safari", {}}},
         R"({"bundleID":"com.apple.Safari","type":"windows","windows":[]})"},
        {{ServerMessage::State{}},
         R"({"apps":[],"edge":[],"launcher":[],"launcherEditable":false,"pinned":[],"type":"state"})"},
        {{ServerMessage::Installed{{{"com.apple.Notes", "Notes"}}}},
         R"({"installed":[{"bundleID":"com.apple.Notes","label":"Notes"}],"type":"installed"})"},
        {{ServerMessage::Library{}}, R"({"library":[],"type":"library"})"},
        {{ServerMessage::System{stats}},
         R"({"stats":{"cpu":12,"diskTotal":500,"diskUsed":100,"down":3,"memoryTotal":16,)"
         R"("memoryUsed":8,"os":"14.5","up":4,"uptime":3600},"type":"system"})"},
        {{ServerMessage::System{withBattery}},
         R"({"stats":{"battery":80,"charging":false,"cpu":12,"diskTotal":500,"diskUsed":100,"down":3,)"
         R"("memoryTotal":16,"memoryUsed":8,"os":"14.5","up":4,"uptime":3600},"type":"system"})"},
        {{ServerMessage::Desktops{{window}}},
         R"({"type":"desktops","windows":[{"app":"Mail","bundleID":"com.apple.mail","fullScreen":true,)"
         R"("id":"3b65ef49ef4dead0","minimised":false,"title":"Mail \/ Inbox"}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message.json(), c.json);
}

// Fills every group of the state at once to check that sorting also holds inside nested objects
// and list elements, and that elements of a list keep the order they were given: "Default" stays
// before "Profile 1".
TEST(ServerMessage, FullStateKeysAscendAtEveryDepth) {
    // Several views are filled by position, so swapping two members of the same type in their
    // declaration would still compile. The text below catches it: the Safari entry passes true,
    // false and must come out as "frontmost":true and "hidden":false.
    Snapshot s{
        .apps = {{"com.apple.Safari", "Safari", true, false, "3"}},
        .pinned = {{"safari", "Safari", "app:com.apple.Safari"}},
        .launcher = {{"launch.com.apple.Notes", "Notes", "app:com.apple.Notes"}},
        .launcherEditable = true,
        .edge = {{"Default", "Work", "#112233"}, {"Profile 1", "Home", std::nullopt}},
        .media = MediaView{.player = "Spotify",
                           .icon = "app:com.spotify.client",
                           .playing = true,
                           .title = "Song",
                           .artist = "Band",
                           .album = "LP",
                           .art = "00ff00ff00ff00ff",
                           .duration = 200,
                           .position = 12},
        .volume = 40,
        .recent = std::vector<RecentView>{{"fd9e44fd57d8954b", "Plan", "OneDrive", "docx", 1700000000,
                                           "com.microsoft.Word"}},
        .meeting = MeetingView{.live = true, .known = true},
        .lights = std::vector<LightView>{{"63a743abc831f2cf", "Desk", true, 40, 200}},
        .windowLists = true,
        .desktops = true,
        .overview = true,
        .folders = std::vector<std::string>{"Apps", "Utilities/Tools"},
        .lockButton = true,
        .browser = BrowserView{"com.microsoft.edgemac", "Microsoft Edge"},
        .next = NextMeetingView{"Standup", 1700000000, 1700001800, true},
        .quick = QuickView{.focus = true, .capture = true, .awake = false},
        .newItems = std::vector<NewItem>{{"com.microsoft.Word", "New document"}},
        .system = true,
        .turnToCall = false,
    };
    // The adjacent literals join into one string without separators, so each piece carries its own
    // comma. The meeting sets two flags yet nine are written, since its flags are plain values
    // with false as default. The second edge entry has no colour and so no "colour" key, and
    // "turnToCall":false appears because it was set.
    EXPECT_EQ(stateJSON(s),
              R"({"apps":[{"badge":"3","bundleID":"com.apple.Safari","frontmost":true,"hidden":false,"name":"Safari"}],)"
              R"("browser":{"bundleID":"com.microsoft.edgemac","name":"Microsoft Edge"},)"
              R"("desktops":true,)"
              R"("edge":[{"colour":"#112233","folder":"Default","name":"Work"},{"folder":"Profile 1","name":"Home"}],)"
              R"("folders":["Apps","Utilities\/Tools"],)"
              R"("launcher":[{"icon":"app:com.apple.Notes","id":"launch.com.apple.Notes","label":"Notes"}],)"
              R"("launcherEditable":true,)"
              R"("lights":[{"brightness":40,"id":"63a743abc831f2cf","name":"Desk","on":true,"temperature":200}],)"
              R"("lockButton":true,)"
              R"("media":{"album":"LP","art":"00ff00ff00ff00ff","artist":"Band","duration":200,)"
              R"("icon":"app:com.spotify.client","player":"Spotify","playing":true,"position":12,"title":"Song"},)"
              R"("meeting":{"blurred":false,"camera":false,"hand":false,"inMeeting":false,"known":true,)"
              R"("live":true,"muted":false,"reactions":false,"recording":false},)"
              R"("newItems":[{"bundleID":"com.microsoft.Word","label":"New document"}],)"
              R"("next":{"canJoin":true,"end":1700001800,"start":1700000000,"title":"Standup"},)"
              R"("overview":true,)"
              R"("pinned":[{"icon":"app:com.apple.Safari","id":"safari","label":"Safari"}],)"
              R"("quick":{"awake":false,"capture":true,"focus":true},)"
              R"("recent":[{"app":"com.microsoft.Word","folder":"OneDrive","id":"fd9e44fd57d8954b",)"
              R"("kind":"docx","name":"Plan","used":1700000000}],)"
              R"("system":true,"turnToCall":false,"type":"state","volume":40,"windowLists":true})");
}

// Separates "not set" from "set but empty". Lists given as empty, such as recent, lights and
// folders, are written as [], and an empty QuickView as {}; groups never set, such as browser or
// next, have no key at all. Absent values are left out and not written as null.
TEST(ServerMessage, AbsentOptionalsAreLeftOut) {
    // No badge, no icon, nothing playing, no colour, no app, empty quick flags.
    Snapshot s{
        .apps = {{"com.apple.Safari", "Safari", false, true, std::nullopt}},
        .pinned = {{"mute", "Mute", std::nullopt}},
        .edge = {{"Default", "Work", std::nullopt}},
        .media = MediaView{.player = "Spotify", .icon = "app:com.spotify.client", .playing = false},
        .recent = std::vector<RecentView>{},
        .lights = std::vector<LightView>{},
        .folders = std::vector<std::string>{},
        .quick = QuickView{},
    };
    // The media object shows the rule one level down: player, icon and playing are written, while
    // title, artist, album, art, duration and position were not set and vanish.
    EXPECT_EQ(stateJSON(s),
              R"({"apps":[{"bundleID":"com.apple.Safari","frontmost":false,"hidden":true,"name":"Safari"}],)"
              R"("edge":[{"folder":"Default","name":"Work"}],"folders":[],"launcher":[],)"
              R"("launcherEditable":false,"lights":[],)"
              R"("media":{"icon":"app:com.spotify.client","player":"Spotify","playing":false},)"
              R"("pinned":[{"id":"mute","label":"Mute"}],"quick":{},"recent":[],"type":"state"})");
}

TEST(ServerMessage, TextsKeepUnicodeAndRepairBadUTF8) {
    // The title ends with 0xC3, the first byte of a two-byte character whose second byte is
    // missing. It becomes the three bytes EF BF BD, the replacement character U+FFFD, and the text
    // before it is untouched.
    WindowView window{.id = "3b65ef49ef4dead0",
                      .title = "Caf\xc3\xa9 \xf0\x9f\x98\x80 \xc3",  // the last byte is a cut character
                      .bundleID = "com.apple.mail",
                      .app = "Mail"};
    // The extra parentheses around the first argument are needed: the preprocessor does not treat
    // braces as grouping, so the comma inside them would split the macro's arguments. The expected
    // text is an ordinary literal because \x escapes have no meaning in a raw one.
    EXPECT_EQ((ServerMessage{ServerMessage::Windows{"com.apple.mail", {window}}}.json()),
              "{\"bundleID\":\"com.apple.mail\",\"type\":\"windows\",\"windows\":[{\"app\":\"Mail\","
              "\"bundleID\":\"com.apple.mail\",\"fullScreen\":false,\"id\":\"3b65ef49ef4dead0\","
              "\"minimised\":false,\"title\":\"Caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd\"}]}");
}

}  // namespace panelwick
