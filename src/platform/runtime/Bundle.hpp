// What the running program knows about itself: an installed bundle or a plain executable.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace panelwick {

class Bundle {
public:
    virtual ~Bundle() = default;
    // True when the program runs as an installed bundle: "<prefix>/bin/panelwick" beside
    // "<prefix>/share/panelwick/Info.json" naming the agent's identifier.
    virtual bool isInstalled() const = 0;
    // The resources folder ("<prefix>/share/panelwick"); for a plain executable, the
    // executable's own folder.
    virtual std::string resources() const = 0;
    // From Info.json; none for a plain executable or when Info.json lacks them.
    virtual std::optional<std::string> identifier() const = 0;
    virtual std::optional<std::string> version() const = 0;
    virtual std::optional<std::string> build() const = 0;
};

// The identifier an installed bundle's Info.json must hold.
inline constexpr const char* bundleIdentifier = "com.pellamor.panelwick";

// Looks at the layout around the executable once, here. `executable` is the program's
// absolute path; without one, the path the kernel gives for this process.
std::unique_ptr<Bundle> makeLinuxBundle(std::optional<std::string> executable = std::nullopt);

}  // namespace panelwick
