/*
 * Checks that a key name maps to an X keysym and an evdev key code, and that an unknown name gives
 * neither.
 */
#include "core/apps/windows/Keys.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace panelwick::test {
namespace {

TEST(Keys, NamesGiveTheirKeysymAndTheEvdevCodeOfTheUSKey) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> keysym;
        std::optional<std::uint32_t> code;
    };
    // Letters give the lower-case keysym whichever case they are named in. Codes follow the
    // keyboard, not the alphabet or a count: 0 comes after 9, and F11 is 87, not the 69 that
    // counting on from F1 at 59 would give.
    const Case cases[] = {
        {"n", 'n', 49},          {"N", 'n', 49},           {"q", 'q', 16},       {"p", 'p', 25},
        {"a", 'a', 30},          {"l", 'l', 38},           {"z", 'z', 44},       {"m", 'm', 50},
        {"1", '1', 2},           {"9", '9', 10},           {"0", '0', 11},       {"F1", 0xffbe, 59},
        {"F10", 0xffc7, 68},     {"F11", 0xffc8, 87},      {"F12", 0xffc9, 88},  {"Left", 0xff51, 105},
        {"Return", 0xff0d, 28},  {"space", 0x20, 57},      {"Escape", 0xff1b, 1},
        // Anything else is no key at all, never a guess.
        {"", {}, {}},            {"F0", {}, {}},           {"F13", {}, {}},      {"F01", {}, {}},
        {"F1x", {}, {}},         {"left", {}, {}},         {"-", {}, {}},        {"nn", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Keys::keysym(c.name), c.keysym) << c.name;
        EXPECT_EQ(Keys::evdevCode(c.name), c.code) << c.name;
    }
}

}  // namespace
}  // namespace panelwick::test
