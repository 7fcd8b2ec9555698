// The virtual-keyboard Wayland protocol (zwp_virtual_keyboard_unstable_v1): its interface
// descriptions and request opcodes, so libwayland can marshal it.
#pragma once

#include <cstdint>

struct wl_interface;

namespace panelwick::wayland {

extern const wl_interface virtualKeyboardManagerInterface;  // zwp_virtual_keyboard_manager_v1
extern const wl_interface virtualKeyboardInterface;         // zwp_virtual_keyboard_v1

// zwp_virtual_keyboard_manager_v1 requests.
inline constexpr std::uint32_t createVirtualKeyboard = 0;  // (seat, new keyboard)
// zwp_virtual_keyboard_v1 requests.
inline constexpr std::uint32_t keyboardKeymap = 0;     // (format, fd, size)
inline constexpr std::uint32_t keyboardKey = 1;        // (time ms, evdev code, state)
inline constexpr std::uint32_t keyboardModifiers = 2;  // (depressed, latched, locked, group)
inline constexpr std::uint32_t keyboardDestroy = 3;    // destructor

inline constexpr std::uint32_t keymapFormatXkbV1 = 1;  // wl_keyboard.keymap_format.xkb_v1
inline constexpr std::uint32_t keyReleased = 0, keyPressed = 1;

}  // namespace panelwick::wayland
