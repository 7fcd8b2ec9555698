#include <gtest/gtest.h>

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

}  // namespace
}  // namespace panelwick
