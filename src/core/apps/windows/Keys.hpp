// The keys the agent sends, named as keysyms ("n", "Left", "F5"), in the codes each way in
// takes: X11 and the desktop portal take keysyms, Wayland keyboards evdev key codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace panelwick::Keys {

// The keysym of a name: ASCII letters (either case gives the lower-case key) and digits are
// their own codes, plus F1-F12 and a few named keys; none for anything else.
std::optional<std::uint32_t> keysym(std::string_view name);
// The evdev code (linux/input-event-codes.h) of the key that types the name on a US layout.
std::optional<std::uint32_t> evdevCode(std::string_view name);

inline constexpr std::uint32_t controlKeysym = 0xffe3, shiftKeysym = 0xffe1, altKeysym = 0xffe9;
inline constexpr std::uint32_t controlCode = 29, shiftCode = 42, altCode = 56;

}  // namespace panelwick::Keys
