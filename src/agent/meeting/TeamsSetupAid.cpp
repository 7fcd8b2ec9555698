/*
 * Builds the setup text from two walks over the app's accessible tree. The first gathers buttons
 * and reaction elements with their names and raw identifiers, the second the masked identifiers of
 * the elements it visits, without names.
 */
#include "agent/meeting/TeamsSetupAid.hpp"

#include <regex>
#include <set>
#include <vector>

#include "agent/meeting/TeamsButtons.hpp"
#include "core/base/Text.hpp"
#include "platform/meeting/AccessibleTree.hpp"

namespace panelwick {

std::string TeamsSetupAid::anonymised(std::string_view identifier) {
    // Eight hex digits, a hyphen, then at least 20 hex digits or hyphens:
    // "chat-12345678-1234-1234-1234-123456789abc" becomes "chat-<id>".
    static const std::regex uuid("[0-9a-fA-F]{8}-[0-9a-fA-F-]{20,}");
    static const std::regex address("[^ ]+@[^ ]+");
    std::string out = std::regex_replace(std::string(identifier), uuid, "<id>");
    return std::regex_replace(out, address, "<address>");
}

std::string TeamsSetupAid::list(AccessibleTree& tree, int pid) {
    using Element = TeamsButtons::Element;
    const auto cut = TeamsButtons::attributeText;
    const Element app = tree.application(pid);
    std::vector<std::string> named;
    const int count = TeamsButtons::walk(app, false, [&](const Element& element, const std::string& id) {
        if (id.ends_with("-button") || id.find("reaction") != std::string::npos)
            named.push_back(cut(element->role()) + " | " + cut(element->name()) + " | " +
                            cut(element->description()) + " | " + id);
        return false;
    });
    std::vector<std::string> rows;
    std::set<std::string> held;
    TeamsButtons::walk(app, true, [&](const Element& element, const std::string& id) {
        // Masked before the duplicate test, so elements of one kind whose identifiers differ only
        // in a masked id share one row.
        std::string row = cut(element->role()) + " | " + anonymised(id);
        // The size is tested first, so held stops growing at the limit too. held finds duplicates;
        // rows keeps the order of the walk.
        if (rows.size() < maxIdentifierRows && held.insert(row).second) rows.push_back(std::move(row));
        return false;
    });
    return "Teams named buttons: " + std::to_string(named.size()) + " found in " + std::to_string(count) +
           " elements. Columns: kind | name | description | identifier\n\n" + text::joined(named, "\n") +
           "\n\n---- Identifiers only (kind | identifier), no names: this part is safe to share ----\n\n" +
           text::joined(rows, "\n") + "\n";
}

}  // namespace panelwick
