// The setup aid: a text that lists the meeting app's named buttons and, safe to share, the
// identifiers of its whole tree with ids and addresses masked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace panelwick {

class AccessibleTree;

struct TeamsSetupAid {
    static constexpr std::size_t maxIdentifierRows = 800;
    static constexpr const char* notRunning = "Teams is not running.";
    static constexpr const char* noAccess =
        "Quillaby cannot read other apps' buttons yet. Turn on the desktop's accessibility "
        "(the AT-SPI accessibility bus, for example Settings \u2192 Accessibility), then try again.";

    // The listing of the app run by `pid`. Walks its whole tree twice: off the main thread.
    static std::string list(AccessibleTree& tree, int pid);
    // An identifier with ids and addresses in it masked.
    static std::string anonymised(std::string_view identifier);
};

}  // namespace panelwick
