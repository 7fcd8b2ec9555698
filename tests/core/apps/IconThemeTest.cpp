/*
 * Checks that IconTheme::folderSize turns a folder name such as 48x48@2 into 96 and gives nothing
 * for a name of another form.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/apps/IconTheme.hpp"

namespace panelwick {
namespace {

TEST(IconTheme, FolderSizeIsTheSideTimesTheScale) {
    struct Case {
        const char* name;
        std::optional<int> size;
    };
    // Sides go up to 4096 and scales from 1 to 8; without a scale the side stands alone. Leading
    // zeros pass, but signs, spaces and a capital X do not. 99999999999 does not fit a 32-bit int
    // and must be refused, not wrapped.
    const Case cases[] = {
        {"48x48", 48},       {"16x16", 16},          {"48x48@2", 96},     {"256x256@1", 256},
        {"1x1", 1},          {"4096x4096@8", 32768}, {"048x48", 48},      {"scalable", std::nullopt},
        {"symbolic", std::nullopt},  {"48x32", std::nullopt},  {"0x0", std::nullopt},
        {"4097x4097", std::nullopt}, {"48x48@0", std::nullopt}, {"48x48@9", std::nullopt},
        {"48x48@", std::nullopt},    {"48x48@2x", std::nullopt}, {"x48", std::nullopt},
        {"48x", std::nullopt},       {"x", std::nullopt},        {"", std::nullopt},
        {"-48x-48", std::nullopt},   {"+48x+48", std::nullopt},  {" 48x48", std::nullopt},
        {"48x48 ", std::nullopt},    {"48X48", std::nullopt},    {"99999999999x99999999999", std::nullopt},
        {"48x48@-1", std::nullopt},  {"48@2x48", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(IconTheme::folderSize(c.name), c.size) << c.name;
}

}  // namespace
}  // namespace panelwick
