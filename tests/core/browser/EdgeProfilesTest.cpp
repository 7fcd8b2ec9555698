#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/browser/EdgeProfiles.hpp"

namespace panelwick {
namespace {

TEST(Browser, KnownTableInOrder) {
    std::vector<std::string> keys;
    for (const auto& b : Browser::known()) keys.push_back(b.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"edge", "chrome", "brave", "vivaldi", "chromium"}));
    EXPECT_EQ(Browser::known()[0],
              (Browser{"edge", "com.microsoft.edgemac", "Edge", "Microsoft Edge"}));
    EXPECT_EQ(Browser::known()[2].dataFolder, "BraveSoftware/Brave-Browser");
    EXPECT_EQ(Browser::known()[4].view(), (BrowserView{"org.chromium.Chromium", "Chromium"}));
}

TEST(Browser, IsValidSetting) {
    for (const char* s : {"auto", "none", "edge", "chrome", "brave", "vivaldi", "chromium"})
        EXPECT_TRUE(Browser::isValidSetting(s)) << s;
    for (const char* s : {"", "Auto", "NONE", "Chrome", "firefox", "edge ", "safari"})
        EXPECT_FALSE(Browser::isValidSetting(s)) << s;
}

TEST(Browser, WorthShowingNeedsTwoProfiles) {
    EdgeProfile a{"Default", "Me", std::nullopt}, b{"Profile 1", "Work", "#2f6fed"};
    EXPECT_TRUE(Browser::worthShowing({}).empty());
    EXPECT_TRUE(Browser::worthShowing({a}).empty());
    EXPECT_EQ(Browser::worthShowing({a, b}), (std::vector<EdgeProfile>{a, b}));
}

TEST(EdgeProfiles, IsValidFolder) {
    const struct {
        std::string folder;
        bool valid;
    } table[] = {
        {"Default", true},
        {"Profile 12", true},
        {"Guest Profile", true},
        {"a-b_c", true},
        {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},
        {"", false},
        {".hidden", false},
        {"..", false},
        {"-rf", false},
        {"a/b", false},
        {"a\\b", false},
        {"Caf\xC3\xA9", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(EdgeProfiles::isValidFolder(c.folder), c.valid);
    }
}

}  // namespace
}  // namespace panelwick
