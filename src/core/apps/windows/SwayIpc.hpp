// sway's IPC protocol (i3-ipc): message frames, and the window tree, workspaces and events
// it answers with. Pure: the socket is the platform's.
//
// A frame is "i3-ipc", the payload's length and the message type, each a uint32 in the
// host's byte order, then the payload (JSON). We build for little-endian hosts only
// (x86-64, arm64), so the fields are written and read little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick::SwayIpc {

inline constexpr std::string_view magic = "i3-ipc";
inline constexpr std::size_t headerSize = 14;
// A tree of thousands of windows stays well below this; a larger frame is refused.
inline constexpr std::size_t maxPayload = 8u << 20;

enum Message : std::uint32_t { runCommand = 0, getWorkspaces = 1, subscribe = 2, getTree = 4 };
// Events carry the high bit on their type.
inline constexpr std::uint32_t eventBit = 0x80000000u;
inline constexpr std::uint32_t workspaceEvent = eventBit | 0, windowEvent = eventBit | 3;

struct Frame {
    std::uint32_t type = 0;
    std::string payload{};
    bool operator==(const Frame&) const = default;
};

std::string encode(std::uint32_t type, std::string_view payload);

// Frames out of a byte stream in pieces of any size. After an error (bad magic, a frame
// over maxPayload) it stays failed: the stream cannot be resynchronised.
class Decoder {
public:
    // Appends the bytes and returns every frame they complete.
    std::vector<Frame> feed(std::string_view bytes);
    bool failed() const { return failed_; }
    // Bytes held for an unfinished frame (never more than a header and maxPayload).
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool failed_ = false;
};

// Outside text made safe to keep: UTF-8 repaired, control characters removed, white space
// trimmed, at most `limit` characters.
std::string cleanText(std::string_view text, std::size_t limit);
inline constexpr std::size_t titleLimit = 512, appIdLimit = 128;

struct Window {
    enum class Kind { normal, dialog, panel };
    std::int64_t id = 0;  // the con id
    int pid = 0;          // 0 when sway names none
    std::string appId{};  // app_id, or an X11 window's class
    std::string instance{};
    std::string title{};
    bool focused = false;
    bool fullScreen = false;
    bool floating = false;
    bool xwayland = false;
    bool scratchpad = false;  // hidden away in the scratchpad: minimised
    Kind kind = Kind::normal;
    std::string workspace{};  // its workspace's name as sway gives it; empty when not known
    bool operator==(const Window&) const = default;
};

// The name of the workspace that holds the scratchpad in the tree.
inline constexpr std::string_view scratchpadWorkspace = "__i3_scratch";

// The windows of a GET_TREE answer, oldest (lowest con id) first; none when it is not a
// tree. Nodes nested deeper than sway makes them are left out.
std::optional<std::vector<Window>> parseTree(std::string_view json);

struct Workspace {
    int num = -1;        // -1 for a name that starts with no number
    std::string name{};  // as sway gives it: never shown, only matched and sent back
    std::string output{};
    bool focused = false;
    bool visible = false;
    bool operator==(const Workspace&) const = default;
};

// The workspaces of a GET_WORKSPACES answer in sway's order; none when it is not a list.
std::optional<std::vector<Workspace>> parseWorkspaces(std::string_view json);

struct Event {
    enum class Kind { window, workspace };
    Kind kind = Kind::window;
    std::string change{};          // "new", "close", "focus", "title", ...
    std::optional<Window> window;  // a window event's container, when it is one
    bool operator==(const Event&) const = default;
};

// A window or workspace event; none for other types or a payload that is not an object
// with a text "change".
std::optional<Event> parseEvent(std::uint32_t type, std::string_view json);

// Whether a RUN_COMMAND or SUBSCRIBE answer says every part succeeded.
bool succeeded(std::string_view json);

// The command that shows a workspace, naming it by its number where that is unique, else
// by its name in quotes; none for a name that cannot be quoted safely or that sway would
// read as one of its keywords.
std::optional<std::string> showWorkspaceCommand(const std::vector<Workspace>& workspaces, std::size_t index);

}  // namespace panelwick::SwayIpc
