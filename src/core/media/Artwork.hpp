// Artwork of what is playing: the key that tells one system track from another, the short
// names artwork is served under, and where a player's artwork address points.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/media/NowPlaying.hpp"

namespace panelwick::artwork {

// Decoded artwork larger than this is not looked at.
constexpr std::size_t maxSystemBytes = 20'000'000;
// Downloads larger than this are refused.
constexpr std::size_t maxDownloadBytes = 2'000'000;
// Only so much of a picture goes into its name.
constexpr std::size_t namedBytes = 4096;

// Bundle identifier, title, artist and album, absent ones empty, joined by line feeds.
std::string key(const NowPlaying&);
// The first 4096 bytes of the JPEG followed by the key, hashed: 16 lower-case hex digits.
std::string systemName(std::string_view jpeg, std::string_view key);
// The address text hashed: 16 lower-case hex digits.
std::string spotifyName(std::string_view address);
// The two bytes every JPEG file begins with.
bool looksLikeJPEG(std::string_view bytes);

// A picture in a local file: its absolute path, percent escapes decoded.
struct File {
    std::string path;
    bool operator==(const File&) const = default;
};
// A picture carried in the address itself.
struct Inline {
    std::string bytes;
    bool operator==(const Inline&) const = default;
};
using Reference = std::variant<File, Inline>;

// "file://" with no host or "localhost" and an absolute path (no NUL, no "." or ".."
// segment after decoding), or "data:" with a ";base64" payload in the strict alphabet of at
// most `maxSystemBytes` bytes. None for anything else, http and https among them.
std::optional<Reference> reference(std::string_view address);

}  // namespace panelwick::artwork
