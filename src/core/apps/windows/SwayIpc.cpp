#include "core/apps/windows/SwayIpc.hpp"

#include "core/base/Json.hpp"
#include "core/base/Text.hpp"

#include <algorithm>
#include <array>

namespace panelwick {

namespace {

void putWord(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

std::uint32_t word(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

// Splits and floats nest a little; nothing sway builds comes near this.
constexpr int maxDepth = 64;

const json::Value* member(const json::Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string textOf(const json::Value& object, std::string_view key) {
    return json::string(object, key).value_or("");
}

SwayIpc::Window::Kind kindOf(const json::Value& properties) {
    using Kind = SwayIpc::Window::Kind;
    const std::string type = textOf(properties, "window_type");
    if (type == "dialog") return Kind::dialog;
    static constexpr std::array<std::string_view, 10> panels{"utility", "toolbar", "splash", "menu", "dropdown_menu",
                                                             "popup_menu", "tooltip", "notification", "dock", "desktop"};
    if (std::find(panels.begin(), panels.end(), type) != panels.end()) return Kind::panel;
    // A transient window of no other type is a dialog, as the EWMH says.
    const json::Value* transient = member(properties, "transient_for");
    if (transient && transient->is_number_integer() && transient->get<std::int64_t>() != 0) return Kind::dialog;
    return Kind::normal;
}

// A view: a container sway made for a client window (it names the client's process).
std::optional<SwayIpc::Window> viewOf(const json::Value& node) {
    if (!node.is_object()) return std::nullopt;
    auto id = json::integer(node, "id");
    if (!id || !member(node, "pid")) return std::nullopt;
    const std::string type = textOf(node, "type");
    if (type != "con" && type != "floating_con") return std::nullopt;
    SwayIpc::Window w;
    w.id = *id;
    if (auto pid = json::integer(node, "pid"); pid && *pid > 0 && *pid <= 0x7fffffff) w.pid = static_cast<int>(*pid);
    w.title = SwayIpc::cleanText(textOf(node, "name"), SwayIpc::titleLimit);
    w.focused = json::boolean(node, "focused").value_or(false);
    w.fullScreen = json::integer(node, "fullscreen_mode").value_or(0) != 0;
    w.floating = type == "floating_con";
    w.xwayland = textOf(node, "shell") == "xwayland";
    if (auto appId = json::string(node, "app_id")) w.appId = SwayIpc::cleanText(*appId, SwayIpc::appIdLimit);
    if (const json::Value* properties = member(node, "window_properties"); properties && properties->is_object()) {
        if (w.appId.empty()) w.appId = SwayIpc::cleanText(textOf(*properties, "class"), SwayIpc::appIdLimit);
        w.instance = SwayIpc::cleanText(textOf(*properties, "instance"), SwayIpc::appIdLimit);
        w.kind = kindOf(*properties);
    }
    return w;
}

void walk(const json::Value& node, const std::string& workspace, int depth, std::vector<SwayIpc::Window>& out) {
    if (depth > maxDepth || !node.is_object()) return;
    std::string here = workspace;
    if (textOf(node, "type") == "workspace") here = textOf(node, "name");
    if (auto view = viewOf(node)) {
        view->workspace = here;
        view->scratchpad = here == SwayIpc::scratchpadWorkspace;
        if (view->scratchpad) view->workspace.clear();
        out.push_back(std::move(*view));
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        const json::Value* children = member(node, key);
        if (!children || !children->is_array()) continue;
        for (const auto& child : *children) walk(child, here, depth + 1, out);
    }
}

}  // namespace

std::string SwayIpc::encode(std::uint32_t type, std::string_view payload) {
    std::string out;
    out.reserve(headerSize + payload.size());
    out += magic;
    putWord(out, static_cast<std::uint32_t>(payload.size()));
    putWord(out, type);
    out += payload;
    return out;
}

std::vector<SwayIpc::Frame> SwayIpc::Decoder::feed(std::string_view bytes) {
    std::vector<Frame> frames;
    if (failed_) return frames;
    buffer_.append(bytes);
    for (;;) {
        const std::string_view rest = std::string_view(buffer_).substr(start_);
        // A wrong start shows as soon as its bytes arrive, not only with a whole header.
        const std::size_t seen = std::min(rest.size(), magic.size());
        if (rest.substr(0, seen) != magic.substr(0, seen)) {
            failed_ = true;
            break;
        }
        if (rest.size() < headerSize) break;
        const std::uint32_t length = word(rest.substr(6, 4));
        if (length > maxPayload) {
            failed_ = true;
            break;
        }
        if (rest.size() < headerSize + length) break;
        frames.push_back({word(rest.substr(10, 4)), std::string(rest.substr(headerSize, length))});
        start_ += headerSize + length;
    }
    if (failed_) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 0 && (start_ == buffer_.size() || start_ > buffer_.size() / 2)) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return frames;
}

std::string SwayIpc::cleanText(std::string_view input, std::size_t limit) {
    return text::prefix(text::trimWhitespace(text::printable(input)), limit);
}

namespace {
// Titles reach sway from every client unchecked; one bad byte must not hide every window.
std::optional<json::Value> parseRepaired(std::string_view input) { return json::parse(text::repairUTF8(input)); }
}  // namespace

std::optional<std::vector<SwayIpc::Window>> SwayIpc::parseTree(std::string_view input) {
    auto value = parseRepaired(input);
    if (!value || !value->is_object() || !json::integer(*value, "id")) return std::nullopt;
    std::vector<Window> out;
    walk(*value, "", 0, out);
    std::stable_sort(out.begin(), out.end(), [](const Window& a, const Window& b) { return a.id < b.id; });
    return out;
}

std::optional<std::vector<SwayIpc::Workspace>> SwayIpc::parseWorkspaces(std::string_view input) {
    auto value = parseRepaired(input);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<Workspace> out;
    for (const auto& item : *value) {
        auto name = json::string(item, "name");
        if (!name) continue;
        Workspace w;
        w.name = *name;
        if (auto num = json::integer(item, "num"); num && *num >= 0 && *num <= 0x7fffffff) w.num = static_cast<int>(*num);
        w.output = cleanText(textOf(item, "output"), appIdLimit);
        w.focused = json::boolean(item, "focused").value_or(false);
        w.visible = json::boolean(item, "visible").value_or(false);
        out.push_back(std::move(w));
    }
    return out;
}

std::optional<SwayIpc::Event> SwayIpc::parseEvent(std::uint32_t type, std::string_view input) {
    if (type != windowEvent && type != workspaceEvent) return std::nullopt;
    auto value = parseRepaired(input);
    if (!value || !value->is_object()) return std::nullopt;
    auto change = json::string(*value, "change");
    if (!change) return std::nullopt;
    Event event;
    event.kind = type == windowEvent ? Event::Kind::window : Event::Kind::workspace;
    event.change = cleanText(*change, appIdLimit);
    if (event.kind == Event::Kind::window)
        if (const json::Value* container = member(*value, "container")) event.window = viewOf(*container);
    return event;
}

bool SwayIpc::succeeded(std::string_view input) {
    auto value = json::parse(input);
    if (!value) return false;
    if (value->is_object()) return json::boolean(*value, "success").value_or(false);
    if (!value->is_array() || value->empty()) return false;
    return std::all_of(value->begin(), value->end(),
                       [](const json::Value& part) { return json::boolean(part, "success").value_or(false); });
}

std::optional<std::string> SwayIpc::showWorkspaceCommand(const std::vector<Workspace>& workspaces, std::size_t index) {
    if (index >= workspaces.size()) return std::nullopt;
    const Workspace& target = workspaces[index];
    if (target.num >= 0) {
        const auto same = std::count_if(workspaces.begin(), workspaces.end(),
                                        [&](const Workspace& w) { return w.num == target.num; });
        if (same == 1) return "workspace number " + std::to_string(target.num);
    }
    // Inside double quotes only a quote or a backslash could end or bend the argument.
    const std::string& name = target.name;
    // A repaired name is not the one sway holds.
    if (name.empty() || name.find("\uFFFD") != std::string::npos) return std::nullopt;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || byte < 32 || byte == 127) return std::nullopt;
    }
    // Quotes are stripped before sway reads the words, so these would still be keywords.
    static constexpr std::array<std::string_view, 8> keywords{
        "next", "prev", "next_on_output", "prev_on_output", "back_and_forth", "number", "current", "--no-auto-back-and-forth"};
    const std::string lower = text::toLowerASCII(name);
    if (std::find(keywords.begin(), keywords.end(), lower) != keywords.end()) return std::nullopt;
    return "workspace \"" + name + "\"";
}

}  // namespace panelwick
