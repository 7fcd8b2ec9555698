/*
 * Checks the function that makes text fit to print on a terminal, with one table of inputs and
 * expected outputs. Escape sequences vanish whole, other control characters become a space, and
 * broken UTF-8 becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include "core/menu/TerminalText.hpp"

namespace panelwick {
namespace {

TEST(TerminalText, NothingThatDrivesTheTerminalSurvives) {
    struct Case {
        const char* name;
        // A view carries its own length, so an input may contain a NUL byte.
        std::string_view in;
        std::string_view want;
    };
    using namespace std::string_view_literals;
    // Literals are split after a hex escape where the next letter would be read as another hex
    // digit, as in \x7f followed by b. The two-byte C1 introducer is treated as a plain control
    // character: it becomes a space and its "31m" stays as text, unlike after ESC.
    const Case cases[] = {
        {"plain", "Running", "Running"},
        {"unicode kept", "Config reloaded 10:42:07 \xe2\x80\xa6 \xc3\xa9", "Config reloaded 10:42:07 \xe2\x80\xa6 \xc3\xa9"},
        {"line feed and CR", "one\ntwo\rthree", "one two three"},
        {"tab and NUL", "a\tb\0c"sv, "a b c"},
        {"DEL", "a\x7f" "b", "a b"},
        {"colour", "\x1b[31mred\x1b[0m", "red"},
        {"cursor moves with parameters", "x\x1b[2;5Hy\x1b[?25lz", "xyz"},
        {"erase line", "hidden\x1b[2K\rshown", "hidden shown"},
        {"window title (OSC, BEL)", "a\x1b]0;pwned\x07" "b", "ab"},
        {"hyperlink (OSC, ST)", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"device control string", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
        {"charset switch", "a\x1b(Bb", "ab"},
        {"two-character escape", "a\x1b" "cb", "ab"},
        {"escape at the end", "abc\x1b", "abc"},
        {"escape before a non-ASCII character keeps it whole", "a\x1b\xc3\xa9", "a\xc3\xa9"},
        {"escape before a repaired byte", "\x1b\xbf", "\xef\xbf\xbd"},
        {"escape before a line feed", "a\x1b\nb", "a b"},
        {"unfinished CSI", "abc\x1b[12", "abc"},
        {"unfinished OSC", "abc\x1b]0;title", "abc"},
        {"C1 CSI", "a\xc2\x9b" "31mb", "a 31mb"},
        {"C1 NEL", "a\xc2\x85" "b", "a b"},
        {"U+00A0 is not C1", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        {"invalid UTF-8 repaired", "a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"a lone C2 byte", "a\xc2", "a\xef\xbf\xbd"},
    };
    for (const auto& k : cases) {
        // Adds the row's name to a failure message, since the raw bytes are hard to tell apart.
        SCOPED_TRACE(k.name);
        EXPECT_EQ(terminal::cleaned(k.in), k.want);
    }
}

}  // namespace
}  // namespace panelwick
