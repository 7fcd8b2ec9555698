#include "core/recent/RecentFiles.hpp"

#include "core/base/Digest.hpp"

namespace panelwick {

std::string RecentFiles::id(std::string_view path) { return SHA256::shortID(path); }

bool RecentFiles::isValidID(std::string_view text) {
    if (text.size() != 16) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace panelwick
