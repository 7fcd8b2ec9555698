#include "core/menu/TerminalText.hpp"

#include "core/base/Text.hpp"

namespace panelwick::terminal {

namespace {
constexpr char ESC = '\x1b';
constexpr char BEL = '\x07';

// Where the escape sequence starting at `i` (an ESC) ends: the index just past it.
std::size_t sequenceEnd(std::string_view s, std::size_t i) {
    std::size_t j = i + 1;
    if (j >= s.size()) return j;
    const char kind = s[j];
    // Only ASCII belongs to a sequence: a character after a lone ESC stays whole.
    if (static_cast<unsigned char>(kind) < 0x20 || static_cast<unsigned char>(kind) > 0x7e) return j;
    ++j;
    switch (kind) {
        case '[':  // CSI: parameters and intermediates, then one final byte
            while (j < s.size()) {
                const auto c = static_cast<unsigned char>(s[j]);
                if (c >= 0x20 && c <= 0x3f) {
                    ++j;
                    continue;
                }
                if (c >= 0x40 && c <= 0x7e) ++j;
                break;
            }
            return j;
        case ']':  // OSC
        case 'P':  // DCS
        case 'X':  // SOS
        case '^':  // PM
        case '_':  // APC
            // A string up to BEL or the string terminator ESC '\'.
            while (j < s.size()) {
                if (s[j] == BEL) return j + 1;
                if (s[j] == ESC) return j + 1 < s.size() && s[j + 1] == '\\' ? j + 2 : j + 1;
                ++j;
            }
            return j;
        default:
            // ESC with intermediates (ESC ( B and the like), then one final byte.
            if (static_cast<unsigned char>(kind) <= 0x2f) {
                while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) <= 0x2f) ++j;
                if (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x30 && static_cast<unsigned char>(s[j]) <= 0x7e) ++j;
            }
            return j;
    }
}
}  // namespace

std::string cleaned(std::string_view input) {
    const std::string text = panelwick::text::repairUTF8(input);
    const std::string_view s = text;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == static_cast<unsigned char>(ESC)) {
            i = sequenceEnd(s, i);
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            out += ' ';
            ++i;
            continue;
        }
        // C1 controls, U+0080 to U+009F: C2 80 to C2 9F in UTF-8.
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            out += ' ';
            i += 2;
            continue;
        }
        out += s[i++];
    }
    return out;
}

}  // namespace panelwick::terminal
