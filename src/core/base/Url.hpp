// A strict reader of absolute URLs, for links that come from outside (calendar texts,
// the update feed). Anything a browser might read differently from us is refused
// rather than guessed at: the host we report must be the host a browser would reach.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace panelwick {

struct Url {
    std::string text;                     // the whole URL exactly as given
    std::string scheme;                   // as written (not lower-cased)
    std::optional<std::string> user;      // present whenever the authority has an "@"
    std::optional<std::string> password;  // present when the user info has a ":"
    std::optional<std::string> host;      // lower-cased; present exactly when there is an authority
    std::optional<std::uint16_t> port;    // 1...65535, only when written
    std::string path;                     // as written, percent escapes kept; may be empty
    std::optional<std::string> query;     // after "?", without it
    std::optional<std::string> fragment;  // after "#", without it

    bool operator==(const Url&) const = default;

    // None unless the text is one absolute URL made only of printable ASCII: a scheme,
    // and for http and https an authority with a non-empty host. Refused: spaces, control
    // characters, backslashes and other characters URLs may not hold raw, malformed
    // percent escapes, more than one "@", an empty or zero or oversized port, ports with
    // leading zeros, hosts with empty labels or percent escapes, and IP literals in
    // brackets (IPv6), which no caller needs.
    static std::optional<Url> parse(std::string_view);

    // The path with its percent escapes decoded (bytes, not checked as UTF-8).
    std::string decodedPath() const;
};

}  // namespace panelwick
