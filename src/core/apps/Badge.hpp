// The Dock badge text in the output of the system's app-information tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace panelwick {

struct Badge {
    // A badge is never longer than this many characters, however it was read.
    static constexpr std::size_t maxCharacters = 8;

    // The value of the first "label"="…" in the tool's output, cut to 8 characters;
    // none when there is no label, it is empty, or its closing quote is missing.
    static std::optional<std::string> parse(std::string_view lsappinfo);

    // The desktop id a launcher-entry signal names ("application://org.example.Mail.desktop"
    // is "org.example.Mail"); none for any other form or an id that is not valid
    // (ConfigLoader::isValidBundleID).
    static std::optional<std::string> launcherEntryID(std::string_view appURI);
    // The badge a launcher entry shows: its count while the count is visible, none otherwise.
    static std::optional<std::string> launcherEntryText(std::int64_t count, bool visible);
};

}  // namespace panelwick
