/*
 * Writes launcher identifiers as a JSON array and reads them back, keeping just the strings that
 * ConfigLoader accepts.
 */
#include "core/apps/LauncherFile.hpp"

#include "core/config/Config.hpp"
#include "core/base/Json.hpp"

namespace panelwick::LauncherFile {

std::string encode(const std::vector<std::string>& bundleIDs) { return json::write(json::Value(bundleIDs)); }

std::optional<Decoded> decode(std::string_view text) {
    auto value = json::parse(text);
    if (!value || !value->is_array()) return std::nullopt;
    Decoded out;
    for (const auto& element : *value) {
        if (!element.is_string()) {
            ++out.unusable;
            continue;
        }
        const auto& id = element.get_ref<const std::string&>();
        // Repeated identifiers are kept as they come. An array with nothing usable gives an empty
        // list, not none.
        if (ConfigLoader::isValidBundleID(id)) out.bundleIDs.push_back(id);
    }
    return out;
}

}  // namespace panelwick::LauncherFile
