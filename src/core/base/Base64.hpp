// Base64 (RFC 4648).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace panelwick::base64 {
// The standard alphabet with "=" padding (section 4).
std::string encode(std::span<const std::uint8_t>);
std::string encode(std::string_view bytes);
// The URL-safe alphabet ("-" and "_") without padding (section 5).
std::string encodeURL(std::span<const std::uint8_t>);

// The standard alphabet, strictly: a length that is a multiple of 4, "=" only as the last
// one or two characters, and nothing outside the alphabet (no white space). None otherwise.
std::optional<std::string> decode(std::string_view text);
}  // namespace panelwick::base64
