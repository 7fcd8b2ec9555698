// The saved launcher file: a JSON array of bundle identifiers in launcher order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick::LauncherFile {

// Compact JSON array of the identifiers, in order.
std::string encode(const std::vector<std::string>& bundleIDs);

struct Decoded {
    // The strings that are bundle identifiers, in file order; possibly empty.
    std::vector<std::string> bundleIDs;
    // Elements that were not strings and so were left out.
    std::size_t unusable = 0;
    bool operator==(const Decoded&) const = default;
};

// None when the text is not a JSON array. Strings that are not bundle identifiers are
// dropped; other elements are dropped and counted, so one bad element does not cost
// the whole list.
std::optional<Decoded> decode(std::string_view text);

}  // namespace panelwick::LauncherFile
