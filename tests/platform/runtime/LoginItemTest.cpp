/*
 * Checks that the login item is one desktop entry in the autostart folder of the config home,
 * which enable() writes and disable() removes. Whether it is enabled is judged from the file's
 * present content, so edits from outside count at once. Both actions return nothing on success and
 * a reason on failure. The last test covers how a program path is quoted for the Exec line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/runtime/LoginItem.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using test::TempHome;

TEST(LoginItem, AnAutostartEntryInTheConfigHome) {
    TempHome home;
    test::FakePaths paths(home.root().string());
    auto item = makeLinuxLoginItem(paths, "/opt/panelwick/bin/panelwick");
    const auto file = home.root() / "config" / "autostart" / "com.pellamor.panelwick.desktop";
    EXPECT_FALSE(item->enabled());
    EXPECT_EQ(item->disable(), std::nullopt) << "nothing to remove is no failure";

    EXPECT_EQ(item->enable(), std::nullopt);
    EXPECT_TRUE(item->enabled());
    EXPECT_EQ(TempHome::read(file),
              "[Desktop Entry]\nType=Application\nName=Quillaby\nExec=\"/opt/panelwick/bin/panelwick\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");

    // Switched off by the desktop, or left by a copy elsewhere: not ours, written anew.
    TempHome::write(file, "[Desktop Entry]\nType=Application\nName=Quillaby\nExec=\"/opt/panelwick/bin/panelwick\"\n"
                          "Terminal=false\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(item->enabled());
    EXPECT_FALSE(makeLinuxLoginItem(paths, "/usr/local/bin/panelwick")->enabled());
    // The file exists by now, so enabling has to replace its content and not stop at finding it
    // there.
    EXPECT_EQ(item->enable(), std::nullopt);
    EXPECT_TRUE(item->enabled());

    EXPECT_EQ(item->disable(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(item->enabled());
}

TEST(LoginItem, FailuresAreWorded) {
    TempHome home;
    test::FakePaths paths(home.root().string());
    // The autostart folder cannot be made: a file stands in its place.
    TempHome::write(home.root() / "config" / "autostart", "");
    auto item = makeLinuxLoginItem(paths, "/opt/panelwick/bin/panelwick");
    auto reason = item->enable();
    ASSERT_TRUE(reason);
    EXPECT_FALSE(reason->empty());
    EXPECT_FALSE(item->enabled());
    // True means that a reason came back, so enabling failed.
    EXPECT_TRUE(makeLinuxLoginItem(paths, "relative/panelwick")->enable());
}

TEST(LoginItem, ExecQuoting) {
    // Only an absolute path without control characters makes an entry. A newline, for one, would
    // end the Exec line and start another key.
    EXPECT_EQ(autostartEntry("relative"), std::nullopt);
    EXPECT_EQ(autostartEntry("/bad\npath"), std::nullopt);
    EXPECT_EQ(autostartEntry("/x\x7f"), std::nullopt);
    auto entry = autostartEntry("/a b/$HOME`x`\"q\"\\z 100%/panelwick");
    ASSERT_TRUE(entry);
    // Two layers of escaping meet here. Quoting puts a backslash before each quote, backtick,
    // dollar sign and backslash, then the rules for string values double every backslash. So $ is
    // written with two backslashes before it, and a single backslash becomes four. The percent
    // sign is doubled because a lone one starts a field code.
    EXPECT_NE(entry->find("Exec=\"/a b/\\\\$HOME\\\\`x\\\\`\\\\\"q\\\\\"\\\\\\\\z 100%%/panelwick\"\n"), std::string::npos)
        << *entry;
}

}  // namespace
}  // namespace panelwick
