/*
 * Exercises Install, which places the bundled default panelwick.yaml in the user's support folder
 * when nothing is there and returns its location. That path comes back in each case here, even
 * when no copy could be made, so it is no proof that the file exists.
 */
#include <gtest/gtest.h>

#include "agent/runtime/Install.hpp"
#include "support/fakes/FakeBundle.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// SetUp puts a default in the bundle's resources folder and leaves the user's file missing, which
// is the state of a first run.
class InstallTest : public ::testing::Test {
protected:
    TempHome home;
    test::FakePaths paths{home.root().string()};
    test::FakeBundle bundle;
    fs::path file = home.supportFolder() / "panelwick.yaml";
    void SetUp() override {
        bundle.installed = true;
        bundle.resourcesFolder = (home.root() / "prefix" / "share" / "panelwick").string();
        TempHome::write(fs::path(bundle.resourcesFolder) / "panelwick.yaml", "server:\n  port: 8443\n");
    }
};

TEST_F(InstallTest, CopiesTheDefaultOnFirstRun) {
    EXPECT_EQ(Install::userConfig(paths, bundle), file.string());
    EXPECT_EQ(TempHome::read(file), "server:\n  port: 8443\n");
    EXPECT_EQ(Install::resources(bundle), bundle.resourcesFolder);
}

TEST_F(InstallTest, NeverTouchesWhatIsThere) {
    TempHome::write(file, "mine: true\n");
    // Dated a day back so that even a rewrite with the same content would show. The time is read
    // back before it is compared, as the file system may round it.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24));
    const auto before = fs::last_write_time(file);
    EXPECT_EQ(Install::userConfig(paths, bundle), file.string());
    EXPECT_EQ(TempHome::read(file), "mine: true\n");
    EXPECT_EQ(fs::last_write_time(file), before);

    // Not even an empty file, or a symlink that leads nowhere.
    TempHome::write(file, "");
    Install::userConfig(paths, bundle);
    EXPECT_EQ(TempHome::read(file), "");
    fs::remove(file);
    // A check that follows the link would take the file for missing, and a copy would then go
    // through the link and create nowhere.yaml. The link itself has to count as present.
    fs::create_symlink(home.root() / "nowhere.yaml", file);
    Install::userConfig(paths, bundle);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_FALSE(fs::exists(home.root() / "nowhere.yaml"));
}

TEST_F(InstallTest, WithoutAResourceStillGivesTheLocation) {
    fs::remove_all(bundle.resourcesFolder);
    EXPECT_EQ(Install::userConfig(paths, bundle), file.string());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(InstallTest, AFolderThatCannotBeMadeIsNoError) {
    // A plain file where a folder is needed: the copy cannot succeed, and the file in the way must
    // not be removed to make room.
    TempHome::write(home.root() / "config", "in the way");
    EXPECT_EQ(Install::userConfig(paths, bundle), file.string());
    EXPECT_EQ(TempHome::read(home.root() / "config"), "in the way");
}

}  // namespace
}  // namespace panelwick
