#include <gtest/gtest.h>

#include <string>

#include "core/Extras.hpp"

namespace panelwick {
namespace {

std::string accented(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "a\xCC\x88";  // a + combining diaeresis
    return s;
}

TEST(ShortcutNames, IsValid) {
    const struct {
        std::string name;
        bool valid;
    } table[] = {
        {"Toggle Focus", true},
        {" Toggle Focus ", true},  // kept as written; only blankness is judged after trimming
        {"", false},
        {" \t ", false},
        {"\xE2\x80\x83\xC2\xA0", false},  // em space and no-break space are space separators
        {"\n", false},
        {"-x", false},
        {" -x", true},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {std::string(60, 'x'), true},
        {std::string(61, 'x'), false},
        {accented(60), true},  // 180 bytes, 60 characters
        {accented(61), false},
        {" " + std::string(59, 'x') + " ", false},  // the limit counts the untrimmed name
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutNames::isValid(c.name), c.valid);
    }
}

}  // namespace
}  // namespace panelwick
