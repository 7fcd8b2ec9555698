/*
 * Checks Base64 in both directions against short literal tables. Encoding has a padded standard
 * form and a URL form without padding, while decoding takes only the standard one. A refused text
 * gives nullopt, which differs from the empty string that an empty text decodes to.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/base/Base64.hpp"

namespace panelwick {
namespace {

TEST(Base64, StandardAndURLSafeForms) {
    struct Case {
        std::string bytes;
        const char* standard;
        const char* url;
    };
    // Lengths from 0 to 6 pass through each remainder of 3 and so each amount of padding. The
    // bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the two places where the
    // alphabets differ: "+/+/" against "-_-_".
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
        {std::string("\x00\x00", 2), "AAA=", "AAA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64::encode(c.bytes), c.standard) << c.standard;
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(base64::encodeURL(bytes), c.url) << c.standard;
    }
}

TEST(Base64, DecodesOnlyTheStrictStandardForm) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // The zero bytes are given with their length, since a plain literal would end at the first and
    // compare as empty.
    const Case cases[] = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9vYmFy", std::string("foobar")},
        {"+/+/", std::string("\xfb\xff\xbf")},
        {"AAA=", std::string("\x00\x00", 2)},
        {"Zg", std::nullopt},         // no padding
        {"Zg=", std::nullopt},        // length not a multiple of 4
        {"Z===", std::nullopt},       // three padding characters
        {"Zg==Zg==", std::nullopt},   // padding before the end
        {"Zm=v", std::nullopt},       // padding inside a group
        {"Zm9v\n", std::nullopt},     // white space
        {"-_-_", std::nullopt},       // the URL-safe alphabet
    };
    for (const Case& c : cases) EXPECT_EQ(base64::decode(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace panelwick
