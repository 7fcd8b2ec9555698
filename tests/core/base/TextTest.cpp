#include <gtest/gtest.h>

#include <string>

#include "core/base/Text.hpp"

namespace panelwick {
namespace {

const std::string fffd = "\xEF\xBF\xBD";
const std::string ellipsis = "\xE2\x80\xA6";

// Sample clusters of several code points each.
const std::string eAcute = "e\xCC\x81";                                       // e + U+0301
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
const std::string flagDE = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
const std::string flagFR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
const std::string thumbsToned = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";          // U+1F44D U+1F3FD
const std::string keycapOne = "1\xEF\xB8\x8F\xE2\x83\xA3";                    // 1 U+FE0F U+20E3
const std::string hangulJamo = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";        // L V T

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Text, ValidatesUTF8) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},          // U+20AC
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xEF\xBF\xBF", true},          // U+FFFF (a noncharacter is still valid)
        {std::string("a\0b", 3), true},  // NUL is a character
        {"\xC3", false},                 // cut short
        {"\xE2\x82", false},
        {"\x80", false},                 // lone continuation byte
        {"\xC0\x80", false},             // overlong NUL
        {"\xC1\xBF", false},
        {"\xE0\x80\xAF", false},         // overlong
        {"\xF0\x80\x80\xAF", false},
        {"\xED\xA0\x80", false},         // surrogate U+D800
        {"\xED\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},     // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"ok\xC3\xA9\xC3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(text::isValidUTF8(c.text), c.valid) << c.text;
}

TEST(Text, RepairsEachMaximalInvalidSubsequence) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        // The Unicode standard's own example (Table 3-8).
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
        {"\xC0\xAF", fffd + fffd},                // C0 can never start a sequence
        {"\xE0\x80\x80", fffd + fffd + fffd},     // second byte out of range for E0
        {"\xED\xA0\x80", fffd + fffd + fffd},     // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xF0\x9F\x98", fffd},                   // truncated at the end: one
        {"\xF0\x9F\x98x", fffd + "x"},            // truncated before ASCII: one, ASCII kept
        {"\xE2\x82\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},
        {"\xFF\xFE", fffd + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::repairUTF8(c.input), c.expected) << c.input;
        EXPECT_TRUE(text::isValidUTF8(text::repairUTF8(c.input)));
        std::string out = "pre";
        text::appendRepairedUTF8(out, c.input);
        EXPECT_EQ(out, "pre" + c.expected);
    }
}

TEST(Text, CountsExtendedGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {eAcute, 1},
        {"e\xCC\x81\xCC\xA7", 1},  // two combining marks
        {family, 1},
        {flagDE, 1},
        {flagDE + flagFR, 2},
        {flagDE + "\xF0\x9F\x87\xAB", 2},  // a lone regional indicator after a flag
        {thumbsToned, 1},
        {keycapOne, 1},
        {hangulJamo, 1},
        {"\r\n", 1},
        {"\n\r", 2},
        {"a\xFF" "b", 3},   // an invalid byte counts as one replacement character
        {"\xCC\x81", 1},    // a combining mark alone
        {"\xFF\xCC\x81", 1},  // ... joins the replacement character before it
    };
    for (const auto& c : cases) EXPECT_EQ(text::characterCount(c.text), c.count) << c.text;
}

TEST(Text, PrefixNeverCutsACluster) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"abc", 10, "abc"},
        {eAcute + "x", 1, eAcute},
        {family + "!", 1, family},
        {flagDE + flagFR, 1, flagDE},
        {thumbsToned + thumbsToned, 1, thumbsToned},
        {"a\xFF" "bc", 2, "a" + fffd},
        {"\xF0\x9F\x98", 1, fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(text::prefix(c.text, c.n), c.expected) << c.text << " " << c.n;
}

TEST(Text, TruncatesWithEllipsis) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::string ninety = repeat("a", 90);
    const Case cases[] = {
        {ninety, 90, ninety},                                   // exactly at the limit: whole
        {ninety + "b", 90, repeat("a", 89) + ellipsis},         // window titles: 89 and "…"
        {repeat(eAcute, 90), 90, repeat(eAcute, 90)},           // limits count clusters, not bytes
        {repeat(eAcute, 91), 90, repeat(eAcute, 89) + ellipsis},
        {repeat(family, 9), 8, repeat(family, 7) + ellipsis},
        {repeat(flagDE, 8), 8, repeat(flagDE, 8)},
        {repeat(flagDE, 5), 3, flagDE + flagDE + ellipsis},
        {"abc\xFF" "def", 5, "abc" + fffd + ellipsis},
        {"ab\xFF", 3, "ab" + fffd},
        {"ab", 1, ellipsis},
        {"a", 1, "a"},
        {"", 1, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string got = text::truncateWithEllipsis(c.text, c.limit);
        EXPECT_EQ(got, c.expected) << c.text << " " << c.limit;
        EXPECT_LE(text::characterCount(got), c.limit);
    }
}

TEST(Text, TrimsSpacesAndTabsButNotLineFeeds) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"  \t ", ""},
        {" \tabc\t ", "abc"},
        {"a b\tc", "a b\tc"},                                  // inner spacing stays
        {"\xC2\xA0x\xC2\xA0", "x"},                            // no-break space
        {"\xE3\x80\x80x\xE2\x80\x83\xE2\x80\xAF", "x"},        // ideographic, em and narrow spaces
        {"\xE1\x9A\x80x", "x"},                                // U+1680 ogham space mark
        {"\nabc\n", "\nabc\n"},
        {" \r\n", "\r\n"},
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                    // zero-width space is no separator
        {"\xC2\x85x", "\xC2\x85x"},                            // NEL is a line break here
        {" \xFF ", fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trimSpacesAndTabs(c.input), c.expected) << c.input;
}

TEST(Text, TrimsWhitespace) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\n x y \n", "x y"},
        {"\xC2\x85\xE2\x80\xA8x\xE2\x80\xA9\xC2\xA0", "x"},  // NEL, line and paragraph separators
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        {"\t" + eAcute + "\t", eAcute},
        {"\n\xC3\n", fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trimWhitespace(c.input), c.expected) << c.input;
}

TEST(Text, LowerCasesASCIIOnly) {
    EXPECT_EQ(text::toLowerASCII("Com.Example-APP_1"), "com.example-app_1");
    EXPECT_EQ(text::toLowerASCII("\xC3\x84" "BC"), "\xC3\x84" "bc");  // Ä stays
    EXPECT_EQ(text::toLowerASCII("@[`{"), "@[`{");                   // neighbours of the letters
    EXPECT_EQ(text::toLowerASCII("\xFF" "A"), "\xFF" "a");
}

}  // namespace
}  // namespace panelwick
