/*
 * Tests a shortcut name by a chain of early refusals, so the characters are counted only for a
 * name that passed the others.
 */
#include "core/Extras.hpp"

#include "core/Text.hpp"

namespace panelwick::ShortcutNames {

bool isValid(std::string_view name) {
    if (text::trimSpacesAndTabs(name).empty()) return false;
    if (name.starts_with('-')) return false;
    if (name.find('\n') != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    return text::characterCount(name) <= 60;
}

}  // namespace panelwick::ShortcutNames
