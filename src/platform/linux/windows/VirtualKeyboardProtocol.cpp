/*
 * Hand-written tables let libwayland marshal virtual keyboard requests; their order must match the
 * opcode constants in the header.
 */
#include "platform/linux/windows/VirtualKeyboardProtocol.hpp"

#include <wayland-client.h>

namespace panelwick::wayland {

namespace {

// Argument types by position; null for arguments that are not objects.
const wl_interface* createTypes[] = {&wl_seat_interface, &virtualKeyboardInterface};
// Four nulls are enough for the longest request that uses it, modifiers with its "uuuu".
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};

const wl_message managerRequests[] = {
    {"create_virtual_keyboard", "on", createTypes},
};

// In the signatures u is an unsigned number and h a file descriptor.
const wl_message keyboardRequests[] = {
    {"keymap", "uhu", noTypes},
    {"key", "uuu", noTypes},
    {"modifiers", "uuuu", noTypes},
    {"destroy", "", noTypes},
};

}  // namespace

const wl_interface virtualKeyboardManagerInterface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, managerRequests, 0, nullptr,
};

const wl_interface virtualKeyboardInterface = {
    "zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, nullptr,
};

}  // namespace panelwick::wayland
