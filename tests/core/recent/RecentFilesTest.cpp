#include <gtest/gtest.h>

#include "core/recent/RecentFiles.hpp"

namespace panelwick {

TEST(RecentFiles, IdIsTheShortDigestOfThePath) {
    EXPECT_EQ(RecentFiles::id("/Users/ann/OneDrive/Plan.docx"), "fd9e44fd57d8954b");
    EXPECT_EQ(RecentFiles::id(""), "e3b0c44298fc1c14");
    EXPECT_TRUE(RecentFiles::isValidID(RecentFiles::id("/any/path")));
}

TEST(RecentFiles, ValidIdIsSixteenLowerCaseHexBytes) {
    struct Case {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"0123456789abcdef", true},
        {"ffffffffffffffff", true},
        {"0123456789ABCDEF", false},   // upper case refused
        {"0123456789abcde", false},    // 15
        {"0123456789abcdef0", false},  // 17
        {"0123456789abcdeg", false},
        {"0123456789abcde ", false},
        {"", false},
        {std::string_view("0123456789abcde\0", 16), false},
        {"0123456789abcd\xc3\xa9", false},  // 16 bytes, one of them a letter with an accent
    };
    for (const auto& c : cases) EXPECT_EQ(RecentFiles::isValidID(c.text), c.valid) << c.text;
}

TEST(RecentFile, ViewLeavesOutThePath) {
    RecentFile file{.id = "fd9e44fd57d8954b",
                    .path = "/Users/ann/OneDrive/Plan.docx",
                    .name = "Plan",
                    .folder = "OneDrive",
                    .kind = "docx",
                    .used = 1700000000,
                    .app = "com.microsoft.Word"};
    EXPECT_EQ(file.view(), (RecentView{.id = "fd9e44fd57d8954b",
                                       .name = "Plan",
                                       .folder = "OneDrive",
                                       .kind = "docx",
                                       .used = 1700000000,
                                       .app = "com.microsoft.Word"}));
}

}  // namespace panelwick
