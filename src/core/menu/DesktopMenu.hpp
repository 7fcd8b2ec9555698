// The status menu and its alerts in the desktop's own forms: rows numbered for the
// desktop's menu protocol (com.canonical.dbusmenu) and the answers of notifications with
// buttons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/menu/StatusMenu.hpp"

namespace panelwick {

// One row of the menu as the desktop's menu protocol numbers it. Row 0 is the menu itself.
struct DesktopMenuRow {
    std::int32_t id = 0;
    MenuItem item{};                      // without its submenu: that is `children`
    std::vector<std::int32_t> children{};
};

namespace DesktopMenu {
// The rows of `items` numbered in order, depth first from 1; index i holds row id i.
std::vector<DesktopMenuRow> rows(const std::vector<MenuItem>& items);

// A row's title as the protocol's label: valid UTF-8, on one line, "_" doubled since a single
// one marks the access key.
std::string label(std::string_view title);

// Rows whose check mark the user sets: the switches and the login item.
bool toggles(const MenuItem& item);

// The actions of a notification showing `alert`, key and label in turn: each button's index
// as its key, "OK" alone when the alert names none.
std::vector<std::string> actions(const Alert& alert);

// The button a notification's invoked action stands for: its index, the first for "default"
// (the notification itself was clicked); none for a key the notification never had.
std::optional<std::size_t> answer(std::string_view actionKey, std::size_t buttons);

// Outside text for a notification's body, which a server may read as markup: valid UTF-8 with
// "&", "<" and ">" written as entities.
std::string body(std::string_view text);
}  // namespace DesktopMenu

}  // namespace panelwick
