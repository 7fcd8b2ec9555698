/*
 * Resolves an artwork address to a local path or to picture bytes, and hashes pictures and
 * addresses into short names. reference() chooses by scheme: a file address goes through
 * fileReference and comes back as a decoded path, a data address goes through inlineReference and
 * comes back as bytes. Both give up at the first broken rule, and no state is kept between calls.
 */
#include "core/media/Artwork.hpp"

#include <algorithm>

#include "core/base/Base64.hpp"
#include "core/base/Digest.hpp"

namespace panelwick::artwork {

namespace {

// Folds only the ASCII capitals of `text`, so `prefix` must be given in lower case to match.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<File> fileReference(std::string_view rest) {
    // What follows "file://": an authority, then the path.
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The length check turns the prefix test into equality: "LocalHost" passes, "localhost.lan"
    // does not.
    if (!host.empty() && !(host.size() == 9 && startsWithIgnoringCase(host, "localhost"))) return std::nullopt;
    std::string_view path = rest.substr(slash);
    // Cut before decoding, so an escaped "%3F" stays in the file name while a bare "?" ends the
    // path.
    path = path.substr(0, path.find_first_of("?#"));
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (c != '%') {
            decoded += c;
            continue;
        }
        // Both digits must exist: in "/%4" the escape at index 1 needs index 3, but the size is 3.
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = hexValue(path[i + 1]), low = hexValue(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return std::nullopt;
        decoded += byte;
        i += 2;
    }
    // Every segment names a real entry: no "." or "..", however they were written.
    std::size_t start = 1;
    // Works on the decoded text, so "/a/%2e%2e/b" is met as "/a/../b" and refused. The last
    // segment ends at the size, which moves `start` past it and ends the loop.
    while (start <= decoded.size()) {
        const auto end = std::min(decoded.find('/', start), decoded.size());
        const std::string_view segment = std::string_view(decoded).substr(start, end - start);
        if (segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    if (decoded.size() < 2 || decoded.back() == '/') return std::nullopt;
    return File{std::move(decoded)};
}

std::optional<Inline> inlineReference(std::string_view rest) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = rest.substr(0, comma);
    if (header.size() < 7 || !startsWithIgnoringCase(header.substr(header.size() - 7), ";base64")) return std::nullopt;
    const std::string_view payload = rest.substr(comma + 1);
    // Refuses by length before decoding spends memory. Padding can make this estimate up to 2
    // bytes too high: 20,000,000 bytes encode to 26,666,668 characters, estimated as 20,000,001,
    // hence the slack. The exact size is checked after decoding.
    if (payload.size() / 4 * 3 > maxSystemBytes + 2) return std::nullopt;
    auto bytes = base64::decode(payload);
    if (!bytes || bytes->empty() || bytes->size() > maxSystemBytes) return std::nullopt;
    return Inline{std::move(*bytes)};
}

}  // namespace

std::string key(const NowPlaying& value) {
    auto part = [](const std::optional<std::string>& s) { return s ? *s : std::string(); };
    return part(value.bundleID) + "\n" + part(value.title) + "\n" + part(value.artist) + "\n" + part(value.album);
}

// The key is hashed along with the picture, so tracks whose pictures share their first bytes still
// differ in what is hashed.
std::string systemName(std::string_view jpeg, std::string_view key) {
    std::string hashed(jpeg.substr(0, namedBytes));
    hashed += key;
    return SHA256::shortID(hashed);
}

std::string spotifyName(std::string_view address) { return SHA256::shortID(address); }

bool looksLikeJPEG(std::string_view bytes) {
    // Plain char may be signed, and 0xFF would then read as -1; the casts make the comparison hold
    // either way.
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8;
}

std::optional<Reference> reference(std::string_view address) {
    if (startsWithIgnoringCase(address, "file://")) {
        if (auto file = fileReference(address.substr(7))) return Reference{std::move(*file)};
        return std::nullopt;
    }
    if (startsWithIgnoringCase(address, "data:")) {
        if (auto data = inlineReference(address.substr(5))) return Reference{std::move(*data)};
    }
    return std::nullopt;
}

}  // namespace panelwick::artwork
