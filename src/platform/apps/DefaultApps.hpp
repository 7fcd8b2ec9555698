// Which app the desktop opens things with by default: web addresses of a scheme, and files
// of a kind.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace panelwick {

class DefaultApps {
public:
    virtual ~DefaultApps() = default;
    // The desktop id (without ".desktop") of the default app for addresses of this scheme
    // ("https"), or none when no app takes them. Reads the desktop's app lists; may block
    // briefly.
    virtual std::optional<std::string> forScheme(const std::string& scheme) = 0;
    // The desktop id of the default app for files whose name ends in "." and this extension,
    // by the content type that name suggests; none when the type is unknown or no app opens
    // it. May block briefly.
    virtual std::optional<std::string> forExtension(const std::string& extension) = 0;
};

// GIO: the content type guessed from the name, and the default app of a type or scheme
// from the desktop's mimeapps.list files and desktop entries.
std::unique_ptr<DefaultApps> makeLinuxDefaultApps();

}  // namespace panelwick
