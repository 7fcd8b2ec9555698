// Small quick-action rules shared by the configuration and the quick controls.
#pragma once

#include <string_view>

namespace panelwick {

namespace ShortcutNames {
// A name the Shortcuts tool may be asked to run: not blank once spaces and tabs are
// trimmed, at most 60 characters as written, not starting with "-" (it would read as
// an option), and free of line feeds and NUL characters.
bool isValid(std::string_view name);
}  // namespace ShortcutNames

}  // namespace panelwick
