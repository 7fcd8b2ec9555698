// Reading and driving other apps' interfaces, and keyboard events: what the window raising,
// Desktop moves, screen captures and the lock fallback need.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace panelwick {

// One element of another app's interface, as the service handed it out.
struct AXElement {
    std::uint64_t handle = 0;
    bool operator==(const AXElement&) const = default;
};

// Modifier flags of a keystroke, as the Mac's event flags spell them.
namespace KeyFlags {
inline constexpr std::uint64_t controlArrows = 0xA40000;  // Control with numeric-pad and function flags
inline constexpr std::uint64_t commandShift = 0x120000;
inline constexpr std::uint64_t commandControl = 0x140000;
}  // namespace KeyFlags

class Accessibility {
public:
    virtual ~Accessibility() = default;
    // Whether this process may read and drive other apps and post keyboard events. Never
    // prompts; answers at once.
    virtual bool isTrusted() = 0;
    // A boolean attribute of the element; none when it is missing or not a boolean.
    virtual std::optional<bool> flag(const AXElement&, std::string_view attribute) = 0;
    // Sets a boolean attribute; false when it could not be set.
    virtual bool setFlag(const AXElement&, std::string_view attribute, bool value) = 0;
    // Performs a named action on the element; true when it succeeded.
    virtual bool perform(const AXElement&, std::string_view action) = 0;
    // Posts key down then key up of the virtual key with those modifiers to the system;
    // false when an event could not be made.
    virtual bool postKeystroke(std::uint16_t keyCode, std::uint64_t flags) = 0;
};

// Linux has no such service for a per-user agent: nothing is trusted, no element is ever
// handed out, and every request answers that it could not be done.
std::unique_ptr<Accessibility> makeLinuxAccessibility();

}  // namespace panelwick
