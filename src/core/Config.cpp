/*
 * Translates media commands to and from their text form and supplies two fixed sets of folders.
 * fromRaw() finds a command by comparing the word with what rawValue() gives, so both directions
 * share one set of words. Apps::Folder::known() lists six folder names with their paths, and
 * Apps::standard() is a ready-made Apps holding four of those folders.
 */
#include "core/Config.hpp"

#include <array>

namespace panelwick {

namespace MediaCommands {

namespace {
// fromRaw() tries only the commands listed here, so a new one needs an entry as well as a case in
// rawValue().
constexpr std::array<MediaCommand, 3> cases{MediaCommand::playPause, MediaCommand::next,
                                            MediaCommand::previous};
}

std::span<const MediaCommand> allCases() { return cases; }

std::string_view rawValue(MediaCommand command) {
    switch (command) {
        case MediaCommand::playPause: return "play_pause";
        case MediaCommand::next: return "next";
        case MediaCommand::previous: return "previous";
    }
    return {};
}

std::optional<MediaCommand> fromRaw(std::string_view word) {
    for (MediaCommand c : cases)
        if (rawValue(c) == word) return c;
    return std::nullopt;
}

}  // namespace MediaCommands

std::span<const Config::Apps::Folder::Known> Config::Apps::Folder::known() {
    static constexpr std::array<Known, 6> table{{
        {"desktop", "~/Desktop"},
        {"documents", "~/Documents"},
        {"downloads", "~/Downloads"},
        {"home", "~"},
        {"applications", "/Applications"},
        {"onedrive", "onedrive"},
    }};
    return table;
}

const Config::Apps& Config::Apps::standard() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Apps apps{.folders = {
                               {.label = "Desktop", .path = "~/Desktop"},
                               {.label = "Documents", .path = "~/Documents"},
                               {.label = "Downloads", .path = "~/Downloads"},
                               {.label = "OneDrive", .path = "onedrive"},
                           }};
    return apps;
}

}  // namespace panelwick
