/*
 * Exercises the client side of sway's IPC protocol, from raw bytes to the values read from them.
 * Encoded frames go through a Decoder that keeps unfinished bytes between feeds and stays failed
 * after a fault. JSON payloads then go to parsers for the window tree, workspaces, events and
 * command answers, which refuse a payload of the wrong shape but tolerate odd parts inside a good
 * one. The command for showing a workspace is built from the parsed list, and is withheld when a
 * name cannot be written safely.
 */
#include "core/apps/windows/SwayIpc.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace panelwick::test {
namespace {

using SwayIpc::Decoder;
using SwayIpc::Frame;
using Kind = SwayIpc::Window::Kind;

// Builds the 14-byte header by hand, so that encode is checked against something other than itself
// and faulty headers can be made. The loop writes the lowest byte first: 0x80000003 becomes 03 00
// 00 80.
std::string header(std::uint32_t length, std::uint32_t type) {
    std::string out = "i3-ipc";
    for (std::uint32_t v : {length, type})
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
    return out;
}

TEST(SwayIpcFrames, EncodeWritesTheMagicLengthTypeAndPayloadLittleEndian) {
    // The length 14 is passed because the header holds zero bytes, at which a plain C string would
    // end. In the next check \12 is octal for 10, the size of the subscribe payload.
    EXPECT_EQ(SwayIpc::encode(SwayIpc::getTree, ""), std::string("i3-ipc\0\0\0\0\4\0\0\0", 14));
    EXPECT_EQ(SwayIpc::encode(SwayIpc::subscribe, R"(["window"])"),
              std::string("i3-ipc\12\0\0\0\2\0\0\0", 14) + R"(["window"])");
    // The top bit of the type marks an event, so the type has to be written as an unsigned 32-bit
    // value.
    EXPECT_EQ(SwayIpc::encode(SwayIpc::windowEvent, "{}"), header(2, 0x80000003u) + "{}");
}

TEST(SwayIpcFrames, DecoderGivesTheSameFramesHoweverTheBytesAreCut) {
    // The middle frame has no payload and is complete as soon as its header is. The last one is
    // far larger than most of the pieces, so it has to be gathered over many feeds.
    const std::string stream = SwayIpc::encode(0, R"([{"success":true}])") + SwayIpc::encode(SwayIpc::windowEvent, "") +
                               SwayIpc::encode(4, std::string(70000, 'x'));
    const std::vector<Frame> expected{{0, R"([{"success":true}])"}, {SwayIpc::windowEvent, ""}, {4, std::string(70000, 'x')}};
    // With pieces of 13 bytes the first feed ends one byte short of a header, and with 14 exactly
    // at its end. The last size delivers all three frames in one feed.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{13}, std::size_t{14}, std::size_t{4096}, stream.size()}) {
        Decoder decoder;
        std::vector<Frame> got;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            for (auto& frame : decoder.feed(std::string_view(stream).substr(at, piece))) got.push_back(std::move(frame));
        EXPECT_EQ(got, expected) << "pieces of " << piece;
        EXPECT_FALSE(decoder.failed());
        // Bytes of a finished frame must be dropped, or the buffer would grow for as long as the
        // connection lasts.
        EXPECT_EQ(decoder.buffered(), 0u);
    }
}

TEST(SwayIpcFrames, DecoderRefusesBadMagicAndOversizeFramesForGood) {
    struct Case {
        const char* what;
        std::string bytes;
        bool failed;
        std::size_t frames;
    };
    // The magic is checked as its bytes arrive, so i4 fails without waiting for 14 bytes. The
    // length is judged from the header alone, before any payload is stored. A length of 0xffffffff
    // must not slip through by wrapping: adding the 14 header bytes in 32 bits would give 13. In
    // the last case the good frame is still handed out by the feed that finds the fault.
    const Case cases[] = {
        {"wrong magic", header(0, 0).replace(0, 2, "x3"), true, 0},
        {"wrong magic seen before a whole header", "i4", true, 0},
        {"the largest frame allowed, only its header so far", header(SwayIpc::maxPayload, 4), false, 0},
        {"one byte over the cap", header(SwayIpc::maxPayload + 1, 4), true, 0},
        {"a length near 4 GiB", header(0xffffffffu, 4), true, 0},
        {"a good frame, then garbage", SwayIpc::encode(1, "[]") + "GET / HTTP/1.1", true, 1},
    };
    for (const auto& c : cases) {
        Decoder decoder;
        EXPECT_EQ(decoder.feed(c.bytes).size(), c.frames) << c.what;
        EXPECT_EQ(decoder.failed(), c.failed) << c.what;
        // The header of the largest frame is still waiting for its payload, so bytes fed after it
        // would count as payload and the checks below do not apply.
        if (!c.failed) continue;
        // Nothing after the fault is read as a frame, and nothing is kept.
        EXPECT_TRUE(decoder.feed(SwayIpc::encode(1, "[]")).empty()) << c.what;
        EXPECT_EQ(decoder.buffered(), 0u) << c.what;
    }
}

// A tree as sway 1.7 gives it (trimmed of geometry): a tiled foot, a split holding a GTK
// window and an XWayland dialog, a floating full-screen window, one in the scratchpad, and
// containers that are not windows.
constexpr std::string_view tree = R"({
 "id": 1, "type": "root", "name": "root", "focused": false, "nodes": [
  {"id": 2147483647, "type": "output", "name": "__i3", "nodes": [
   {"id": 2147483646, "type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": [
    {"id": 12, "type": "floating_con", "name": "Hidden away", "pid": 7460, "app_id": "foot", "shell": "xdg_shell",
     "focused": false, "fullscreen_mode": 0, "nodes": [], "floating_nodes": [], "scratchpad_state": "changed"}]}]},
  {"id": 3, "type": "output", "name": "HEADLESS-1", "nodes": [
   {"id": 4, "type": "workspace", "name": "1", "num": 1, "fullscreen_mode": 1, "nodes": [
    {"id": 6, "type": "con", "name": "Stand-in \u00e4 title", "pid": 7462, "app_id": "org.example.Standin",
     "shell": "xdg_shell", "focused": true, "fullscreen_mode": 0, "nodes": [], "floating_nodes": []},
    {"id": 8, "type": "con", "name": null, "layout": "splitv", "focused": false, "nodes": [
     {"id": 9, "type": "con", "name": "Save changes?", "pid": 7500, "app_id": null, "shell": "xwayland",
      "window": 4194316, "focused": false, "fullscreen_mode": 0, "nodes": [], "floating_nodes": [],
      "window_properties": {"class": "Gimp", "instance": "gimp", "title": "Save changes?",
                            "transient_for": 4194305, "window_type": "normal"}},
     {"id": 5, "type": "con", "name": "Foot Title", "pid": 7461, "app_id": "foot", "shell": "xdg_shell",
      "focused": false, "fullscreen_mode": 0, "nodes": [], "floating_nodes": []}]}],
    "floating_nodes": [
    {"id": 10, "type": "floating_con", "name": "Slides", "pid": 7600, "app_id": "impress", "shell": "xdg_shell",
     "focused": false, "fullscreen_mode": 1, "nodes": [], "floating_nodes": []}]},
   {"id": 7, "type": "workspace", "name": "2:mail", "num": 2, "nodes": [
    {"id": 11, "type": "con", "name": "Tooltip", "pid": 7500, "shell": "xwayland", "app_id": null,
     "focused": false, "fullscreen_mode": 0, "nodes": [], "floating_nodes": [],
     "window_properties": {"class": "Gimp", "instance": "gimp", "window_type": "tooltip"}}],
    "floating_nodes": []}]}]
})";

// The result is ordered by id, not by place in the tree: window 12 comes first in the JSON and
// last here. Container 8 has no pid and is no view itself, but its children are found and belong
// to workspace 1 like their neighbours.
TEST(SwayIpcTree, ListsEveryViewOldestFirstWithWhereItSits) {
    auto windows = SwayIpc::parseTree(tree);
    ASSERT_TRUE(windows);
    // Window 9 has no app_id, so its class is used, and transient_for makes it a dialog although
    // its type says normal. A tooltip counts as a panel. Window 6 is not full-screen, even though
    // its workspace has a fullscreen_mode of 1. The window in the scratchpad gets no workspace
    // name.
    std::vector<SwayIpc::Window> expected{
        {.id = 5, .pid = 7461, .appId = "foot", .title = "Foot Title", .workspace = "1"},
        {.id = 6, .pid = 7462, .appId = "org.example.Standin", .title = "Stand-in \u00e4 title", .focused = true,
         .workspace = "1"},
        {.id = 9, .pid = 7500, .appId = "Gimp", .instance = "gimp", .title = "Save changes?", .xwayland = true,
         .kind = Kind::dialog, .workspace = "1"},
        {.id = 10, .pid = 7600, .appId = "impress", .title = "Slides", .fullScreen = true, .floating = true,
         .workspace = "1"},
        {.id = 11, .pid = 7500, .appId = "Gimp", .instance = "gimp", .title = "Tooltip", .xwayland = true,
         .kind = Kind::panel, .workspace = "2:mail"},
        {.id = 12, .pid = 7460, .appId = "foot", .title = "Hidden away", .floating = true, .scratchpad = true},
    };
    EXPECT_EQ(*windows, expected);
}

TEST(SwayIpcTree, TitlesAndAppIdsAreCleanedWhereTheyEnter) {
    const std::string longTitle(2000, 'a');
    struct Case {
        std::string name, appId;
        std::string title, cleanAppId;
    };
    // Control characters vanish, spaces at the ends are trimmed, and each invalid byte here
    // becomes one U+FFFD, as does a lone lead byte such as \xc3. Overlong text is cut to the limit
    // of its field.
    const Case cases[] = {
        {"Inbox\n\u001b[31mred\u0007", "mail\tapp", "Inbox[31mred", "mailapp"},
        {"  padded  ", " id ", "padded", "id"},
        {"bad \xff\xfe bytes", "\xc3", "bad \uFFFD\uFFFD bytes", "\uFFFD"},
        {"del\x7f", "", "del", ""},
        {longTitle, std::string(300, 'b'), std::string(SwayIpc::titleLimit, 'a'), std::string(SwayIpc::appIdLimit, 'b')},
    };
    for (const auto& c : cases) {
        nlohmann::json node{{"id", 1},
                            {"type", "root"},
                            {"nodes", {{{"id", 2}, {"type", "con"}, {"pid", 3}, {"name", c.name}, {"app_id", c.appId}}}}};
        // Invalid UTF-8 must reach the parser as sway would send it, not as nlohmann escapes it.
        std::string json = node.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
        // Dumping with the ignore handler drops invalid bytes, so the row that has them is put
        // together by hand. Nothing is escaped on this path, so a name used here must not hold
        // quotes, backslashes or control characters.
        if (c.name.find('\xff') != std::string::npos) json = R"({"id":1,"type":"root","nodes":[{"id":2,"type":"con","pid":3,"name":")" + c.name + R"(","app_id":")" + c.appId + R"("}]})";
        auto windows = SwayIpc::parseTree(json);
        ASSERT_TRUE(windows && windows->size() == 1) << json;
        EXPECT_EQ((*windows)[0].title, c.title);
        EXPECT_EQ((*windows)[0].appId, c.cleanAppId);
    }
}

TEST(SwayIpcTree, OddNodesAreSkippedAndNonTreesRefused) {
    struct Case {
        const char* what;
        std::string json;
        std::optional<std::size_t> windows;
    };
    // Puts a view below 200 nested containers. The tree as a whole is still accepted, but the view
    // at the bottom is not listed, which keeps the depth of the walk bounded.
    std::string deep = R"({"id":1,"type":"root","nodes":[)";
    for (int i = 0; i < 200; ++i) deep += R"({"id":2,"type":"con","nodes":[)";
    deep += R"({"id":3,"type":"con","pid":4})";
    for (int i = 0; i < 200; ++i) deep += "]}";
    deep += "]}";
    // No value means the answer was refused, while 0 means it was read and held no view. A root
    // needs an id. Below it, a node counts as a view only with an id, a fitting type and a pid
    // member, whose value may be unusable.
    const Case cases[] = {
        {"not JSON", "{", std::nullopt},
        {"a list, not a tree", "[]", std::nullopt},
        {"a root without an id", R"({"type":"root","nodes":[]})", std::nullopt},
        {"an empty tree", R"({"id":1,"type":"root","nodes":[]})", 0},
        {"a view without an id", R"({"id":1,"nodes":[{"type":"con","pid":4}]})", 0},
        {"a workspace with a pid is no view", R"({"id":1,"nodes":[{"id":2,"type":"workspace","pid":4}]})", 0},
        {"nodes of the wrong type", R"({"id":1,"nodes":{"id":2},"floating_nodes":[1,"x",null]})", 0},
        {"a pid of the wrong type still lists the view", R"({"id":1,"nodes":[{"id":2,"type":"con","pid":"7"}]})", 1},
        {"nesting deeper than sway builds", deep, 0},
    };
    for (const auto& c : cases) {
        auto windows = SwayIpc::parseTree(c.json);
        EXPECT_EQ(windows.has_value(), c.windows.has_value()) << c.what;
        if (windows && c.windows) {
            EXPECT_EQ(windows->size(), *c.windows) << c.what;
        }
    }
    // A negative pid reads as 0 and a fullscreen_mode that is no number as not full-screen,
    // without losing the window.
    auto odd = SwayIpc::parseTree(R"({"id":1,"nodes":[{"id":2,"type":"con","pid":-5,"fullscreen_mode":"x"}]})");
    ASSERT_TRUE(odd && odd->size() == 1);
    EXPECT_EQ((*odd)[0].pid, 0);
    EXPECT_FALSE((*odd)[0].fullScreen);
}

TEST(SwayIpcWorkspaces, ListsThemInSwaysOrder) {
    constexpr std::string_view answer = R"([
      {"id": 4, "type": "workspace", "name": "1", "num": 1, "output": "HEADLESS-1", "focused": false, "visible": false},
      {"id": 7, "type": "workspace", "name": "2:mail", "num": 2, "output": "HEADLESS-1", "focused": true, "visible": true},
      {"id": 9, "type": "workspace", "name": "chat", "num": -1, "output": "HDMI-A-1", "focused": false, "visible": true},
      {"id": 10, "type": "workspace", "num": 3}
    ])";
    auto workspaces = SwayIpc::parseWorkspaces(answer);
    ASSERT_TRUE(workspaces);
    // The fourth entry has no name and is left out. A num of -1 belongs to a workspace whose name
    // does not start with a number, and is kept as it is.
    const std::vector<SwayIpc::Workspace> expected{
        {.num = 1, .name = "1", .output = "HEADLESS-1"},
        {.num = 2, .name = "2:mail", .output = "HEADLESS-1", .focused = true, .visible = true},
        {.num = -1, .name = "chat", .output = "HDMI-A-1", .visible = true},
    };
    EXPECT_EQ(*workspaces, expected);
    // A single workspace object is not taken for a list of one, and broken JSON gives no partial
    // list.
    EXPECT_FALSE(SwayIpc::parseWorkspaces(R"({"name":"1"})"));
    EXPECT_FALSE(SwayIpc::parseWorkspaces("[{]"));
}

TEST(SwayIpcWorkspaces, TheShowCommandNamesANumberOrASafelyQuotedName) {
    // The number is used when it is not negative and no other workspace shares it, so 2:mail needs
    // only its 2. Otherwise the name is quoted.
    const std::vector<SwayIpc::Workspace> workspaces{
        {.num = 1, .name = "1"},          {.num = 2, .name = "2:mail"},     {.num = -1, .name = "chat room"},
        {.num = 4, .name = "4:a"},        {.num = 4, .name = "4:b"},        {.num = -1, .name = R"(x"; exec rm -rf ~ ")"},
        {.num = -1, .name = R"(back\)"},  {.num = -1, .name = "Next"},      {.num = -1, .name = "line\nbreak"},
        {.num = -1, .name = "a; kill"},
    };
    // Names with a quote, a backslash or a line break get no command. Neither does Next, because
    // sway reads that word as a direction and not as a name. A semicolon does not separate
    // commands inside quotes, so that name is allowed.
    const std::optional<std::string> expected[] = {
        "workspace number 1",     "workspace number 2", R"(workspace "chat room")",
        // Two share the number 4: only the name tells them apart.
        R"(workspace "4:a")",      R"(workspace "4:b")",
        std::nullopt,              std::nullopt,          std::nullopt,
        std::nullopt,              R"(workspace "a; kill")",
    };
    for (std::size_t i = 0; i < workspaces.size(); ++i)
        EXPECT_EQ(SwayIpc::showWorkspaceCommand(workspaces, i), expected[i]) << workspaces[i].name;
    // An index just past the end gives no command instead of reading outside the list.
    EXPECT_EQ(SwayIpc::showWorkspaceCommand(workspaces, workspaces.size()), std::nullopt);
}

TEST(SwayIpcEvents, WindowAndWorkspaceEventsAreReadOthersRefused) {
    auto focus = SwayIpc::parseEvent(SwayIpc::windowEvent, R"({"change":"focus","container":{"id":6,"type":"con",
        "name":"Stand-in","pid":7462,"app_id":"org.example.Standin","focused":true,"fullscreen_mode":0}})");
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->kind, SwayIpc::Event::Kind::window);
    EXPECT_EQ(focus->change, "focus");
    ASSERT_TRUE(focus->window);
    EXPECT_EQ(focus->window->id, 6);
    EXPECT_TRUE(focus->window->focused);

    // A workspace event yields its kind and change but no window, so whoever needs the new state
    // has to ask for it separately.
    auto workspace = SwayIpc::parseEvent(SwayIpc::workspaceEvent, R"({"change":"focus","old":{"id":4},"current":{"id":7}})");
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->kind, SwayIpc::Event::Kind::workspace);
    EXPECT_EQ(workspace->change, "focus");
    EXPECT_FALSE(workspace->window);

    // The event bit alone is not enough, as only window and workspace events are read. A reply
    // type such as getTree is refused even when its payload looks like an event.
    EXPECT_FALSE(SwayIpc::parseEvent(SwayIpc::eventBit | 1, R"({"change":"run"})"));  // a mode event
    EXPECT_FALSE(SwayIpc::parseEvent(SwayIpc::getTree, R"({"change":"focus"})"));
    // An event without a change is refused, whereas one with an unusable container is still
    // reported, just without a window.
    EXPECT_FALSE(SwayIpc::parseEvent(SwayIpc::windowEvent, R"({"container":{}})"));
    EXPECT_FALSE(SwayIpc::parseEvent(SwayIpc::windowEvent, "[]"));
    auto closed = SwayIpc::parseEvent(SwayIpc::windowEvent, R"({"change":"close","container":"gone"})");
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->window);
}

TEST(SwayIpcCommands, SuccessOnlyWhenEveryPartSucceeded) {
    struct Case {
        const char* json;
        bool ok;
    };
    // One failed part makes the whole answer a failure. An empty list confirms nothing and counts
    // as failure too, and success has to be the JSON value true, not the string.
    const Case cases[] = {
        {R"([{"success":true}])", true},
        {R"([{"success":true},{"success":true}])", true},
        {R"({"success":true})", true},  // SUBSCRIBE's answer
        {R"([{"success":true},{"success":false,"parse_error":true,"error":"Unknown command"}])", false},
        {R"([{"success":false,"error":"No matching node."}])", false},
        {"[]", false},
        {R"([{"success":"true"}])", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SwayIpc::succeeded(c.json), c.ok) << c.json;
}

}  // namespace
}  // namespace panelwick::test
