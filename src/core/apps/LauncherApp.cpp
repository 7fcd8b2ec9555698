/*
 * Sorts launcher apps by label, with utf8proc doing the folding. The keys are made once per label
 * before the sort, so comparisons are plain byte comparisons and do not fold again. The sort works
 * on positions, and the apps are moved into the resulting order at the end.
 */
#include "core/apps/LauncherApp.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <utf8proc.h>

namespace panelwick {

namespace {
std::string mapped(const std::string& text, int options) {
    utf8proc_uint8_t* out = nullptr;
    auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                          static_cast<utf8proc_ssize_t>(text.size()), &out,
                          static_cast<utf8proc_option_t>(options));
    // Invalid UTF-8 sorts by its bytes.
    if (n < 0) return text;
    // utf8proc_map allocates the buffer and leaves it to the caller, so the bytes are copied out
    // before the free.
    std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
    std::free(out);
    return result;
}

struct SortKey {
    std::string primary;    // case and accents folded away
    std::string secondary;  // case folded, accents kept
};
}  // namespace

void sortByLabel(std::vector<LauncherApp>& apps) {
    std::vector<SortKey> keys;
    keys.reserve(apps.size());
    for (const auto& app : apps) {
        keys.push_back({mapped(app.label, UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD |
                                              UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK),
                        mapped(app.label, UTF8PROC_STABLE | UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE)});
    }
    // Positions are sorted rather than the apps, so that keys[i] still belongs to apps[i] during
    // the sort.
    std::vector<std::size_t> order(apps.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Accents decide only between labels that are otherwise equal: "Eclair", "Éclair",
        // "Eclipse" is the resulting order.
        if (keys[a].primary != keys[b].primary) return keys[a].primary < keys[b].primary;
        return keys[a].secondary < keys[b].secondary;
    });
    std::vector<LauncherApp> sorted;
    sorted.reserve(apps.size());
    // Each position occurs once in order, so no app is moved from twice.
    for (auto i : order) sorted.push_back(std::move(apps[i]));
    apps = std::move(sorted);
}

}  // namespace panelwick
