/*
 * Writes bytes as hexadecimal text, the high four bits first, so 0x0A becomes "0a"; the text form
 * views its characters as bytes and calls the other.
 */
#include "core/base/Hex.hpp"

namespace panelwick::hex {

std::string lower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

std::string lower(std::string_view bytes) {
    return lower(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace panelwick::hex
