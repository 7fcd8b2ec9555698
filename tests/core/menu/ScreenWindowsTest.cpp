/*
 * Checks the JSON text built for the pairing and about windows. One test compares the whole
 * string, while the others parse it back and look at single members.
 */
#include <gtest/gtest.h>

#include "core/base/Json.hpp"
#include "core/menu/ScreenWindows.hpp"

namespace panelwick {
namespace {

TEST(ScreenWindows, ThePairingWindow) {
    const PairingPage page{.code = "123 456",
                           .instructions = "Scan the square",
                           .secondsLeft = 97,
                           .devicesLine = "Devices: https://studio.local:8443/",
                           .qrSize = 2,
                           .qrModules = "1001"};
    // Comparing the raw text also fixes what a parser would hide: keys in alphabetical order and
    // slashes written with a backslash.
    EXPECT_EQ(ScreenWindows::pairing(page),
              R"({"code":"123 456","devices":"Devices: https:\/\/studio.local:8443\/","instructions":"Scan the square",)"
              R"("open":true,"qr":{"modules":"1001","size":2},"secondsLeft":97,"title":"Pair a device"})");
}

TEST(ScreenWindows, NoSquareWithoutItsModulesAndNoTimeBelowNothing) {
    // Size 2 needs 2 * 2 = 4 modules, so three are too few, and size 0 has nothing to draw. Either
    // way the key is left out, not sent empty.
    for (const auto& [size, modules] : {std::pair{0, std::string()}, std::pair{2, std::string("100")}}) {
        const auto out = json::parse(ScreenWindows::pairing({.code = "1", .secondsLeft = -3, .qrSize = size, .qrModules = modules}));
        ASSERT_TRUE(out);
        EXPECT_FALSE(out->contains("qr"));
        EXPECT_EQ((*out)["secondsLeft"], 0);
    }
}

TEST(ScreenWindows, TheAboutPanelOneCreditPerLine) {
    const auto out = json::parse(ScreenWindows::about(
        {.name = "Quillaby", .version = "dev", .build = "", .credits = "Networks: a\nb\n\nLogs: ~/x"}));
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["title"], "About Quillaby");
    EXPECT_EQ((*out)["version"], "dev");
    EXPECT_EQ((*out)["build"], "");
    // The blank line stays as an empty entry, so spacing between credits survives the split.
    EXPECT_EQ((*out)["credits"], json::Value::array({"Networks: a", "b", "", "Logs: ~/x"}));
}

}  // namespace
}  // namespace panelwick
