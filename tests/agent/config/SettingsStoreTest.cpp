/*
 * Runs a SettingsStore against a temporary home folder and checks what load() returns and what
 * save() leaves on disk. The file is a JSON array naming the switches that are off, so a missing,
 * empty, malformed or differently shaped file loads as nothing off. The fixture is built anew for
 * each test, so no file carries over from one test to the next.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "agent/config/SettingsStore.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

class SettingsStoreTest : public ::testing::Test {
protected:
    TempHome home;
    // Members are built in the order they are declared: home has to exist before paths and file
    // take their folders from it, and paths before store.
    test::FakePaths paths{home.root().string()};
    SettingsStore store{paths};
    fs::path file = home.supportFolder() / "settings.json";
};

TEST_F(SettingsStoreTest, LivesInTheSupportFolder) { EXPECT_EQ(store.url(), file.string()); }

TEST_F(SettingsStoreTest, ReadsWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        std::set<MacSwitch> off;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, {}},
        {"empty file", "", {}},
        {"malformed", "[\"appsScreen\"", {}},
        {"an object", R"({"appsScreen":true})", {}},
        {"unknown names", R"(["appsScreen","futureSwitch","musicScreen"])",
         {MacSwitch::appsScreen, MacSwitch::musicScreen}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Clearing the folder in each round makes "no file" a real absence and keeps one case's
        // content out of the next.
        fs::remove_all(home.supportFolder());
        if (k.content) TempHome::write(file, *k.content);
        EXPECT_EQ(store.load().off, k.off);
    }
}

TEST_F(SettingsStoreTest, SavesMakingTheFolder) {
    ASSERT_FALSE(fs::exists(home.supportFolder()));
    store.save(MacSettings{.off = {MacSwitch::turnToCall, MacSwitch::appsScreen}});
    // The names come out in the order of the set, not as listed above: turnToCall was given first
    // and is written second.
    EXPECT_EQ(TempHome::read(file), R"(["appsScreen","turnToCall"])");
    struct stat st {};
    ASSERT_EQ(::stat(home.supportFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(store.load().off, (std::set<MacSwitch>{MacSwitch::turnToCall, MacSwitch::appsScreen}));

    store.save(MacSettings{});
    EXPECT_EQ(TempHome::read(file), "[]");
}

TEST_F(SettingsStoreTest, SaveReplacesASymlinkAndDropsUnknownNames) {
    TempHome::write(home.root() / "other.json", R"(["futureSwitch"])");
    fs::create_directories(home.supportFolder());
    fs::create_symlink(home.root() / "other.json", file);
    auto s = store.load();
    EXPECT_TRUE(s.off.empty());
    s.toggle(MacSwitch::systemScreen);
    store.save(s);
    // The link itself has to be replaced. Writing through it would change other.json, which the
    // last check rules out.
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(TempHome::read(file), R"(["systemScreen"])");
    EXPECT_EQ(TempHome::read(home.root() / "other.json"), R"(["futureSwitch"])");
}

TEST_F(SettingsStoreTest, AFailedSaveIsSilent) {
    // The support folder's place is taken by a file.
    TempHome::write(home.supportFolder(), "in the way");
    // An exception from save() would fail the test here, so returning normally is part of what is
    // checked.
    store.save(MacSettings{.off = {MacSwitch::appsScreen}});
    EXPECT_EQ(TempHome::read(home.supportFolder()), "in the way");
    EXPECT_TRUE(store.load().off.empty());
}

}  // namespace
}  // namespace panelwick
