/*
 * Lists Edge's profiles from the text of its local state, tells whether a window title belongs to
 * a profile, and picks which browser to use. EdgeProfiles::parse filters the JSON entries by
 * folder name, gives each a name and perhaps a colour, and sorts them; Browser::worthShowing can
 * then empty a list too short to offer a choice. Browser::choose searches a fixed table, asking
 * its caller's `installed` function about candidates. The tables are constant, so calls share no
 * changing state.
 */
#include "core/browser/EdgeProfiles.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/Json.hpp"
#include "core/base/Text.hpp"

namespace panelwick {

namespace {

constexpr std::size_t maxNameLength = 64;
constexpr std::string_view numberedPrefix = "Profile ";

// The number of a "Profile <n>" folder, an optional sign allowed; none for other folders.
// A number past 64 bits still sorts by its digits' value, so it saturates.
std::optional<long double> profileNumber(std::string_view folder) {
    if (!folder.starts_with(numberedPrefix)) return std::nullopt;
    std::string_view rest = folder.substr(numberedPrefix.size());
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    // A long double does not wrap round as digits pile up. Numbers too long to be held exactly may
    // compare equal, and the sort then falls back to the folder's text.
    long double value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// `number` counts only at rank 1; the other ranks set it to 0.
struct SortKey {
    int rank;
    long double number;
};

// "Default" comes first, numbered folders next and the rest last. "Profile 2" gives {1, 2} and
// "Profile 10" gives {1, 10}, which plain text order would put the other way round.
SortKey sortKey(std::string_view folder) {
    if (folder == "Default") return {0, 0};
    if (auto n = profileNumber(folder)) return {1, *n};
    return {2, 0};
}

}  // namespace

namespace EdgeProfiles {

// A folder that passes is a single path component, as neither "/" nor "." is allowed, and it
// cannot be read as a command-line option, as it does not start with "-". The limit of 64 counts
// bytes, unlike maxNameLength, which text::prefix counts in grapheme clusters.
bool isValidFolder(std::string_view folder) {
    if (folder.empty() || folder.size() > 64) return false;
    if (folder.front() == '.' || folder.front() == '-') return false;
    for (char c : folder) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == ' ' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Keeps the low 24 bits of the number and drops the rest: 4278190335 is ff0000ff in hex and gives
// "#0000ff", as does -16776961, the same 32 bits read as signed. Null and non-numeric types other
// than booleans give none.
std::optional<std::string> hex(const json::Value* value) {
    if (!value) return std::nullopt;
    std::int64_t n = 0;
    switch (value->type()) {
        case json::Value::value_t::boolean: n = value->get<bool>() ? 1 : 0; break;
        case json::Value::value_t::number_integer: n = value->get<std::int64_t>(); break;
        case json::Value::value_t::number_unsigned: n = static_cast<std::int64_t>(value->get<std::uint64_t>()); break;
        case json::Value::value_t::number_float: {
            // Out of range numbers keep the nearest 64-bit value rather than overflow.
            const double d = std::trunc(value->get<double>());
            // The bounds, 2^63 either way, are tested before the cast because casting a double
            // outside the int64 range is undefined. 1e30 becomes the maximum, whose low bits are
            // all ones, and so gives "#ffffff".
            if (d >= 9.2233720368547758e18) n = std::numeric_limits<std::int64_t>::max();
            else if (d <= -9.2233720368547758e18) n = std::numeric_limits<std::int64_t>::min();
            else n = static_cast<std::int64_t>(d);
            break;
        }
        default: return std::nullopt;
    }
    static constexpr char digits[] = "0123456789abcdef";
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) & 0xFFFFFFu);
    std::string out = "#";
    // Goes from the highest of six hex digits to the lowest, so small values keep their leading
    // zeros: 1 gives "#000001".
    for (int shift = 20; shift >= 0; shift -= 4) out += digits[(low >> shift) & 0xF];
    return out;
}

// A missing or mistyped level on the way to "info_cache" gives an empty list, whereas a bad entry
// inside it is skipped and the others are kept.
std::vector<EdgeProfile> parse(std::string_view localState) {
    auto root = json::parse(localState);
    if (!root || !root->is_object()) return {};
    auto profile = root->find("profile");
    if (profile == root->end() || !profile->is_object()) return {};
    auto cache = profile->find("info_cache");
    if (cache == profile->end() || !cache->is_object()) return {};

    std::vector<EdgeProfile> out;
    for (auto it = cache->begin(); it != cache->end(); ++it) {
        const std::string& folder = it.key();
        const json::Value& entry = it.value();
        if (!isValidFolder(folder) || !entry.is_object()) continue;
        std::string name = folder;
        // A missing, empty or non-string name leaves the folder as the name, so no profile has an
        // empty name, which windowTitle would never match.
        if (auto given = entry.find("name"); given != entry.end() && given->is_string() &&
                                             !given->get_ref<const std::string&>().empty())
            name = given->get<std::string>();
        name = text::prefix(name, maxNameLength);
        std::optional<std::string> colour;
        for (const char* key : {"profile_highlight_color", "default_avatar_fill_color"}) {
            // The first key that holds a number wins; one holding a string or a boolean is passed
            // over for the next. With neither, the colour stays none.
            auto v = entry.find(key);
            if (v != entry.end() && v->is_number()) {
                colour = hex(&*v);
                break;
            }
        }
        out.push_back({folder, std::move(name), std::move(colour)});
    }
    // "Profile 1" and "Profile 01" have equal numbers, so the folder text decides. Folders are
    // unique as JSON object keys, which makes the order total and the result the same on each run,
    // although std::sort is not stable.
    std::sort(out.begin(), out.end(), [](const EdgeProfile& a, const EdgeProfile& b) {
        const SortKey ka = sortKey(a.folder), kb = sortKey(b.folder);
        if (ka.rank != kb.rank) return ka.rank < kb.rank;
        if (ka.rank == 1 && ka.number != kb.number) return ka.number < kb.number;
        return a.folder < b.folder;
    });
    return out;
}

// The separator in front makes the name match as a whole piece: "Work" fits "Inbox - Work" and
// "Inbox - Work - Microsoft Edge", but not "Homework" or "Inbox - Work 2 - Microsoft Edge".
bool windowTitle(std::string_view title, std::string_view name) {
    if (name.empty()) return false;
    const std::string piece = " - " + std::string(name);
    if (title.ends_with(piece)) return true;
    return title.find(piece + " - Microsoft") != std::string_view::npos;
}

}  // namespace EdgeProfiles

// Row order matters: Browser::choose returns the first row that fits, so earlier rows win when
// several browsers are installed. The table is static, so the returned span stays valid.
std::span<const Browser> Browser::known() {
    static const std::array<Browser, 10> table{{
        {"edge", "microsoft-edge", "Edge", "microsoft-edge", false},
        {"edge", "com.microsoft.Edge", "Edge", "microsoft-edge", true},
        {"chrome", "google-chrome", "Chrome", "google-chrome", false},
        {"chrome", "com.google.Chrome", "Chrome", "google-chrome", true},
        {"brave", "brave-browser", "Brave", "BraveSoftware/Brave-Browser", false},
        {"brave", "com.brave.Browser", "Brave", "BraveSoftware/Brave-Browser", true},
        {"vivaldi", "vivaldi-stable", "Vivaldi", "vivaldi", false},
        {"vivaldi", "com.vivaldi.Vivaldi", "Vivaldi", "vivaldi", true},
        {"chromium", "chromium", "Chromium", "chromium", false},
        {"chromium", "org.chromium.Chromium", "Chromium", "chromium", true},
    }};
    return table;
}

// Keep these in step with the keys in known(). A key missing here is refused by isValidSetting,
// and one without a row there makes choose return none.
std::span<const std::string_view> Browser::keys() {
    static constexpr std::array<std::string_view, 5> list{"edge", "chrome", "brave", "vivaldi", "chromium"};
    return list;
}

bool Browser::isValidSetting(std::string_view setting) {
    if (setting == autoSetting || setting == noneSetting) return true;
    return std::find(keys().begin(), keys().end(), setting) != keys().end();
}

// A setting that is neither noneSetting nor a key is handled like autoSetting: the default browser
// if the table has it, otherwise the first installed row. `installed` must hold a function, as
// calling an empty std::function throws.
std::optional<Browser> Browser::choose(std::string_view setting, const std::optional<std::string>& defaultBundleID,
                                       const std::function<bool(const std::string&)>& installed) {
    if (setting == noneSetting) return std::nullopt;
    if (std::find(keys().begin(), keys().end(), setting) != keys().end()) {
        // A named browser or nothing: never another one.
        for (const Browser& b : known())
            if (b.key == setting && installed(b.bundleID)) return b;
        return std::nullopt;
    }
    // A default found in the table is returned without asking `installed`. One that is not in the
    // table falls through to the search below.
    if (defaultBundleID)
        for (const Browser& b : known())
            if (b.bundleID == *defaultBundleID) return b;
    for (const Browser& b : known())
        if (installed(b.bundleID)) return b;
    return std::nullopt;
}

// A single profile leaves nothing to choose between, so fewer than two give an empty list; two or
// more come back unchanged and in order.
std::vector<EdgeProfile> Browser::worthShowing(std::vector<EdgeProfile> profiles) {
    if (profiles.size() < 2) profiles.clear();
    return profiles;
}

}  // namespace panelwick
