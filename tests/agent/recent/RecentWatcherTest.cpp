#include <gtest/gtest.h>

#include "agent/recent/RecentWatcher.hpp"

namespace panelwick {
namespace {

TEST(RecentWatcher, OpensNothingOutsideTheWatchedFolders) {
    RecentWatcher recent;
    recent.setSettings(Config::Recent{});
    recent.start();
    EXPECT_EQ(recent.settings(), Config::Recent{});
    EXPECT_TRUE(recent.files().empty());
    RecentFile file{.id = "0123456789abcdef", .path = "/etc/passwd", .name = "passwd", .folder = "etc", .kind = ""};
    EXPECT_EQ(recent.open(file), "refused: outside OneDrive");
}

}  // namespace
}  // namespace panelwick
