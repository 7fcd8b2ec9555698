#include "core/apps/windows/Keys.hpp"

#include <array>
#include <utility>

namespace panelwick {

namespace {

struct Named {
    std::string_view name;
    std::uint32_t keysym;
    std::uint32_t code;
};

constexpr std::array<Named, 11> named{{
    {"Left", 0xff51, 105},   {"Up", 0xff52, 103},     {"Right", 0xff53, 106}, {"Down", 0xff54, 108},
    {"Return", 0xff0d, 28},  {"Escape", 0xff1b, 1},   {"Tab", 0xff09, 15},    {"space", 0x20, 57},
    {"Print", 0xff61, 99},   {"Delete", 0xffff, 111}, {"BackSpace", 0xff08, 14},
}};

// Evdev codes follow the keyboard's rows, not the alphabet.
constexpr std::string_view letterRows = "qwertyuiop" "asdfghjkl" "zxcvbnm";
constexpr std::array<std::uint32_t, 3> rowStarts{16, 30, 44};
constexpr std::array<std::size_t, 3> rowLengths{10, 9, 7};

std::optional<char> plainKey(std::string_view name) {
    if (name.size() != 1) return std::nullopt;
    const char c = name.front();
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return std::nullopt;
}

std::optional<int> functionKey(std::string_view name) {
    if (name.size() < 2 || name.size() > 3 || name.front() != 'F') return std::nullopt;
    int n = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 12 || name[1] == '0') return std::nullopt;
    return n;
}

const Named* find(std::string_view name) {
    for (const auto& key : named)
        if (key.name == name) return &key;
    return nullptr;
}

}  // namespace

std::optional<std::uint32_t> Keys::keysym(std::string_view name) {
    if (auto c = plainKey(name)) return static_cast<std::uint32_t>(*c);
    if (auto n = functionKey(name)) return 0xffbe + static_cast<std::uint32_t>(*n - 1);
    if (const auto* key = find(name)) return key->keysym;
    return std::nullopt;
}

std::optional<std::uint32_t> Keys::evdevCode(std::string_view name) {
    if (auto c = plainKey(name)) {
        if (*c >= '1' && *c <= '9') return 2 + static_cast<std::uint32_t>(*c - '1');
        if (*c == '0') return 11;
        std::size_t at = letterRows.find(*c);
        for (std::size_t row = 0; row < rowStarts.size(); ++row) {
            if (at < rowLengths[row]) return rowStarts[row] + static_cast<std::uint32_t>(at);
            at -= rowLengths[row];
        }
        return std::nullopt;
    }
    if (auto n = functionKey(name)) return *n <= 10 ? 58 + static_cast<std::uint32_t>(*n) : 87 + static_cast<std::uint32_t>(*n - 11);
    if (const auto* key = find(name)) return key->code;
    return std::nullopt;
}

}  // namespace panelwick
