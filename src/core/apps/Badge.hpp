// The Dock badge text in the output of the system's app-information tool.
#pragma once

#include <cstddef>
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
};

}  // namespace panelwick
