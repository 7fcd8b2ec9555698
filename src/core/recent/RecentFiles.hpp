// Recent documents as the dispatcher sees them and as dashboards receive them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace panelwick {

// A recent document without its path: what a dashboard may know of it.
struct RecentView {
    std::string id{};
    std::string name{};
    std::string folder{};
    std::string kind{};
    std::int64_t used = 0;  // seconds since 1970
    std::optional<std::string> app{};
    bool operator==(const RecentView&) const = default;
};

struct RecentFile {
    std::string id{};  // RecentFiles::id of the path
    std::string path{};
    std::string name{};    // without the extension, at most 120 characters
    std::string folder{};  // the holding folder's name, at most 80 characters
    std::string kind{};    // the lower-case extension
    std::int64_t used = 0;
    std::optional<std::string> app{};  // bundle id of the default app
    bool operator==(const RecentFile&) const = default;
    RecentView view() const { return {id, name, folder, kind, used, app}; }
};

namespace RecentFiles {
// First 8 bytes of SHA-256 over the path's UTF-8, as 16 lower-case hex characters.
std::string id(std::string_view path);
// Exactly 16 bytes, each 0-9 or a-f: the form of document, window and light ids.
bool isValidID(std::string_view);
}  // namespace RecentFiles

}  // namespace panelwick
