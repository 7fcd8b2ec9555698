/*
 * Makes outside text fit for log lines and stamps it with a UTC time. Both cleaners, message and
 * field, run text::repairUTF8 and then walk the result by code point, copying the bytes or putting
 * a space in their place. The repair must come first, because the walker takes each sequence's
 * length from its lead byte.
 */
#include "core/base/LogText.hpp"

#include <cstdio>

#include "core/base/Text.hpp"

namespace panelwick::LogText {

namespace {
// Code points that end, overwrite or hide a line in an editor or terminal: C0 controls,
// DEL, C1 controls, and U+2028/U+2029. Tabs and line feeds are decided by the caller.
bool isLineBreaker(char32_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Calls `each` with every code point of valid UTF-8 and the bytes that spell it.
template <class F>
void forEachCodePoint(std::string_view s, F each) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Needs valid UTF-8, since no bounds are checked here. The bytes E2 80 A8 give n = 3, and
        // their payload bits join to U+2028.
        std::size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        each(c, s.substr(i, n));
        i += n;
    }
}
}  // namespace

std::string timestamp(std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps secs - day from going negative for times before 1970.
    const auto secs = floor<seconds>(date);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss time{secs - day};
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return stamp;
}

std::string message(std::string_view raw) {
    const std::string valid = text::repairUTF8(raw);
    std::string out;
    out.reserve(valid.size());
    bool lineStart = false;
    forEachCodePoint(valid, [&](char32_t c, std::string_view bytes) {
        // The indent waits for the next code point, because a line that already starts with a
        // space or tab needs none. "a\n\nb" becomes "a\n  \n  b".
        if (lineStart && c != ' ' && c != '\t') out += "  ";
        lineStart = false;
        if (c == '\n') {
            out += '\n';
            lineStart = true;
        } else if (c != '\t' && isLineBreaker(c)) {
            out += ' ';
        } else {
            out += bytes;
        }
    });
    // After a final line feed no code point follows to trigger the indent, so it is added here.
    if (lineStart) out += "  ";
    return out;
}

std::string agentLine(std::chrono::system_clock::time_point date, std::string_view raw) {
    return timestamp(date) + "  " + message(raw);
}

std::string field(std::string_view raw) {
    const std::string valid = text::repairUTF8(raw);
    std::string out;
    out.reserve(valid.size());
    forEachCodePoint(valid, [&](char32_t c, std::string_view bytes) {
        if (isLineBreaker(c)) out += ' ';
        else out += bytes;
    });
    return out;
}

}  // namespace panelwick::LogText
