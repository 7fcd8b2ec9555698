/*
 * Checks that small bytes keep their leading zero and zero bytes are written.
 */
#include <gtest/gtest.h>

#include "core/base/Hex.hpp"

namespace panelwick {

TEST(Hex, LowerCaseTwoDigitsPerByte) {
    EXPECT_EQ(hex::lower(std::string_view("")), "");
    EXPECT_EQ(hex::lower(std::string_view("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

}  // namespace panelwick
