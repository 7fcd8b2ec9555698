// The launcher editor's requests, and the list each one makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace panelwick {

// One launcher-editor request.
struct LauncherEdit {
    struct Add {
        std::string bundleID{};
        bool operator==(const Add&) const = default;
    };
    struct Remove {
        std::string bundleID{};
        bool operator==(const Remove&) const = default;
    };
    struct Move {
        std::string bundleID{};
        std::int64_t to = 0;
        bool operator==(const Move&) const = default;
    };
    struct List {
        bool operator==(const List&) const = default;
    };
    std::variant<Add, Remove, Move, List> value;

    static constexpr std::size_t maxApps = 48;

    static LauncherEdit add(std::string bundleID) { return {Add{std::move(bundleID)}}; }
    static LauncherEdit remove(std::string bundleID) { return {Remove{std::move(bundleID)}}; }
    static LauncherEdit move(std::string bundleID, std::int64_t to) {
        return {Move{std::move(bundleID), to}};
    }
    static LauncherEdit list() { return {List{}}; }
    bool operator==(const LauncherEdit&) const = default;

    // The launcher's new bundle ids; safe on any list (never grows past maxApps).
    std::vector<std::string> apply(std::vector<std::string> launcher) const;
};

}  // namespace panelwick
