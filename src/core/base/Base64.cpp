/*
 * Converts bytes to Base64 text and back. Both encoders share one routine that differs only in
 * alphabet and padding, while decoding accepts the standard padded form alone and gives up at the
 * first character out of place.
 */
#include "core/base/Base64.hpp"

namespace panelwick::base64 {

namespace {

std::string encodeWith(std::span<const std::uint8_t> bytes, const char* alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups, so 4 bytes reserve 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One left-over byte fills two characters and two bytes fill three, the unused low bits
        // being zero: "M" (0x4D) splits into 19 and 16, giving "TQ==".
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
        if (pad) out.append(rest == 1 ? "==" : "=");
    }
    return out;
}

constexpr const char* standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* urlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) { return encodeWith(bytes, standard, true); }

std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string encodeURL(std::span<const std::uint8_t> bytes) { return encodeWith(bytes, urlSafe, false); }

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // Only the last two characters are looked at here; an "=" anywhere else is caught in the loop.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int d = 0;
            if (c == '=') {
                // "=" may stand only in the padded places of the last group: "ab=c" has padding 0
                // and "a===" has padding 2 with "=" already at k = 1, so both fail.
                if (!last || k < 4 - padding) return std::nullopt;
            } else {
                d = value(c);
                if (d < 0) return std::nullopt;
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<char>((v >> 16) & 0xff));
        // The last group loses one byte for each "=", so "TQ==" gives one byte; earlier groups
        // give three.
        if (!last || padding < 2) out.push_back(static_cast<char>((v >> 8) & 0xff));
        if (!last || padding < 1) out.push_back(static_cast<char>(v & 0xff));
    }
    return out;
}

}  // namespace panelwick::base64
