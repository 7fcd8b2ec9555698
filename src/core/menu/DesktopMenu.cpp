/*
 * Flattens the nested status menu into numbered rows and prepares alert text and buttons for
 * desktop notifications. The rows refer to each other by id, which is also their index. The keys
 * that actions writes are the ones that answer reads back, so the two must change together.
 */
#include "core/menu/DesktopMenu.hpp"

#include <algorithm>
#include <charconv>

#include "core/base/Text.hpp"
#include "core/menu/TerminalText.hpp"

namespace panelwick {

namespace DesktopMenu {

namespace {

// Takes the id before the push, so id and index agree. An item A holding B, followed by C, gives
// ids 1, 2 and 3, and the root's children are 1 and 3.
void add(std::vector<DesktopMenuRow>& rows, std::int32_t parent, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        const auto id = static_cast<std::int32_t>(rows.size());
        MenuItem flat = item;
        flat.submenu.clear();
        rows.push_back({.id = id, .item = std::move(flat)});
        // The parent is looked up by index each time, since a push may move the rows and leave a
        // held reference dangling.
        rows[static_cast<std::size_t>(parent)].children.push_back(id);
        add(rows, id, item.submenu);
    }
}

}  // namespace

std::vector<DesktopMenuRow> rows(const std::vector<MenuItem>& items) {
    // Row 0 has to exist before add runs, as the top-level items are entered as its children.
    std::vector<DesktopMenuRow> out(1);
    out[0].item.enabled = true;
    add(out, 0, items);
    return out;
}

std::string label(std::string_view title) {
    std::string out;
    for (char c : terminal::cleaned(title)) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

bool toggles(const MenuItem& item) {
    return item.action == MenuAction::toggleSetting || item.action == MenuAction::toggleLoginItem;
}

std::vector<std::string> actions(const Alert& alert) {
    // Key "0" fits answer, which counts an alert without buttons as having one.
    if (alert.buttons.empty()) return {"0", "OK"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        out.push_back(std::to_string(i));
        out.push_back(text::repairUTF8(alert.buttons[i]));
    }
    return out;
}

std::optional<std::size_t> answer(std::string_view key, std::size_t buttons) {
    const std::size_t count = std::max<std::size_t>(buttons, 1);
    if (key == "default") return 0;
    // Only the keys we wrote: decimal, no sign, no leading zero, no spaces.
    if (key.empty() || key.size() > 3 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    // With two buttons, "1" gives 1, while "2" and "1x" give none.
    if (error != std::errc() || end != key.data() + key.size() || index >= count) return std::nullopt;
    return index;
}

// Each input character is handled once, so the "&" that begins a written entity is not escaped
// again.
std::string body(std::string_view text) {
    std::string out;
    for (char c : text::repairUTF8(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace DesktopMenu

}  // namespace panelwick
