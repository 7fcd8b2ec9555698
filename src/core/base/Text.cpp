#include "core/base/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <utf8proc.h>

namespace panelwick::text {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Decoded {
    char32_t codePoint;  // U+FFFD when invalid
    std::size_t length;  // bytes consumed: the sequence, or the maximal invalid subpart
    bool valid;
};

// One step of a UTF-8 decoder with the Unicode "maximal subpart" rule: an invalid
// sequence consumes its lead byte and every continuation byte that could still
// have been part of a valid sequence, and stands for one U+FFFD.
Decoded decodeOne(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t need;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;   // no overlong forms
        if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }

    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) return {0xFFFD, k, false};
        const std::uint8_t b = byte(i + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) return {0xFFFD, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, k, true};
}

// Walks the text as code points; invalid parts arrive as U+FFFD with their byte span.
template <typename F>
void forEachCodePoint(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decodeOne(s, i);
        if (!f(i, d)) return;
        i += d.length;
    }
}

bool isSpaceOrTab(char32_t cp) {
    return cp == U'\t' || utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ZS;
}

bool isWhitespace(char32_t cp) {
    // Unicode White_Space: Zs, the C0 controls tab to CR, NEL and the line and
    // paragraph separators.
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029 ||
           utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ZS;
}

// Byte offset just past the first `n` grapheme clusters of valid UTF-8 `s`, and how
// many clusters that covers (fewer than `n` only when the text is shorter).
std::pair<std::size_t, std::size_t> clusterEnd(std::string_view s, std::size_t n) {
    std::size_t clusters = 0;
    std::size_t end = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    forEachCodePoint(s, [&](std::size_t at, const Decoded& d) {
        const auto cp = static_cast<utf8proc_int32_t>(d.codePoint);
        if (previous < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state)) {
            if (clusters == n) {
                end = at;
                return false;
            }
            ++clusters;
        }
        previous = cp;
        end = at + d.length;
        return true;
    });
    return {end, clusters};
}

template <typename Pred>
std::string trimWith(std::string_view input, Pred isTrimmed) {
    const std::string s = repairUTF8(input);
    std::size_t first = std::string::npos;
    std::size_t last = 0;
    forEachCodePoint(s, [&](std::size_t at, const Decoded& d) {
        if (!isTrimmed(d.codePoint)) {
            if (first == std::string::npos) first = at;
            last = at + d.length;
        }
        return true;
    });
    if (first == std::string::npos) return {};
    return s.substr(first, last - first);
}

}  // namespace

bool isValidUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        // Eight ASCII bytes at a time: most protocol text is ASCII.
        if (i + 8 <= s.size()) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decodeOne(s, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

void appendRepairedUTF8(std::string& out, std::string_view s) {
    std::size_t runStart = 0;  // start of the valid bytes not yet copied
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decodeOne(s, i);
        if (!d.valid) {
            out.append(s.substr(runStart, i - runStart));
            out.append(replacement);
            runStart = i + d.length;
        }
        i += d.length;
    }
    out.append(s.substr(runStart));
}

std::string repairUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendRepairedUTF8(out, s);
    return out;
}

std::size_t characterCount(std::string_view input) {
    const std::string s = repairUTF8(input);
    return clusterEnd(s, static_cast<std::size_t>(-1)).second;
}

std::string prefix(std::string_view input, std::size_t n) {
    std::string s = repairUTF8(input);
    s.resize(clusterEnd(s, n).first);
    return s;
}

std::string truncateWithEllipsis(std::string_view input, std::size_t limit) {
    std::string s = repairUTF8(input);
    if (limit == 0) return {};
    if (clusterEnd(s, limit).first == s.size()) return s;
    s.resize(clusterEnd(s, limit - 1).first);
    s.append("\xE2\x80\xA6");  // …
    return s;
}

std::string trimSpacesAndTabs(std::string_view s) { return trimWith(s, isSpaceOrTab); }

std::string trimWhitespace(std::string_view s) { return trimWith(s, isWhitespace); }

std::string printable(std::string_view input) {
    std::string kept = repairUTF8(input);
    // Control characters are single bytes in UTF-8; no byte of a longer sequence is below 128.
    std::erase_if(kept, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127;
    });
    return kept;
}

std::string toLowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string canonical(std::string_view s) {
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(s);
    const std::string valid = repairUTF8(s);
    utf8proc_uint8_t* composed = nullptr;
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                                     static_cast<utf8proc_ssize_t>(valid.size()), &composed,
                                     static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE));
    if (length < 0 || !composed) {
        std::free(composed);
        return valid;
    }
    std::string out(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length));
    std::free(composed);
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace panelwick::text
