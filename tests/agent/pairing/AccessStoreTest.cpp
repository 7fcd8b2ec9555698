/*
 * Runs AccessStore against real files in a temporary home, with a faked key store. The tests put
 * something under the support folder or in the key store, call the store, and check what it
 * returns, what is left on disk and which messages came through onProblem. Paired devices live in
 * devices.json, where content that does not read is moved aside and reported; the Teams token is
 * taken from the key store first and from teams.json second. Several tests clear the gathered
 * messages between steps, so that a count refers to the latest step alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "agent/pairing/AccessStore.hpp"
#include "support/FileMode.hpp"
#include "support/fakes/FakeKeyStore.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::TempHome;

// Devices made here differ by id and name alone. The shared time ends in 250 ms, so round trips
// are made with a fraction of a second in it.
Device device(std::string id, std::string name) {
    return Device{std::move(id), std::move(name), std::string(64, 'a'),
                  Device::Date(std::chrono::milliseconds(1'766'135'700'250))};
}

// Members are built from top to bottom: folder and paths are derived from home, and the store is
// given paths and keys, so the order of declaration must stay.
struct AccessStoreTest : ::testing::Test {
    TempHome home;
    fs::path folder = home.supportFolder();
    test::FakePaths paths{home.root().string()};
    test::FakeKeyStore keys;
    AccessStore store{paths, keys};
    std::vector<std::string> problems;

    void SetUp() override {
        store.onProblem = [this](const std::string& text) { problems.push_back(text); };
    }
    fs::path devicesPath() const { return folder / "devices.json"; }
};

// A home without a support folder is an ordinary first run: loading gives empty results, reports
// nothing and must not create the folder. Saving makes it, open to the owner alone.
TEST_F(AccessStoreTest, FirstRunHasNothingAndTheFirstSaveMakesThePrivateFile) {
    EXPECT_TRUE(store.loadDevices().empty());
    EXPECT_EQ(store.loadTeamsToken(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(problems.empty());

    const std::vector<Device> devices{device("0123456789abcdef", "Phone"), device("fedcba9876543210", "Tablet")};
    EXPECT_TRUE(store.saveDevices(devices));
    EXPECT_EQ(modeOf(devicesPath()), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(store.loadDevices(), devices);
    EXPECT_TRUE(problems.empty());
}

TEST_F(AccessStoreTest, AnUnreadableDevicesFileIsReportedAndKeptAside) {
    // The last text is valid JSON, but its single entry has no pairing date. With no entry left to
    // keep, it is treated as an unreadable file and not as a partly read one.
    const std::string contents[] = {"", "not json", "[{\"id\":\"a\",\"name\":\"b\",\"tokenHash\":\"c\"}]"};
    for (std::size_t i = 0; i < std::size(contents); ++i) {
        problems.clear();
        TempHome::write(devicesPath(), contents[i]);
        EXPECT_TRUE(store.loadDevices().empty());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(problems[0].starts_with("Paired devices could not be read from " + devicesPath().string() + ": "))
            << problems[0];
        // A kept file does not replace an earlier one: i = 0 gives the plain name, i = 1 gives -2
        // and i = 2 gives -3, because the files of earlier rounds are still there.
        const fs::path kept = folder / (i == 0 ? "devices.json.unreadable" : "devices.json.unreadable-" + std::to_string(i + 1));
        EXPECT_NE(problems[0].find(kept.string()), std::string::npos) << problems[0];
        EXPECT_EQ(TempHome::read(kept), contents[i]);
        EXPECT_FALSE(fs::exists(devicesPath()));
    }
    // The next save writes a fresh file and leaves the kept ones alone.
    EXPECT_TRUE(store.saveDevices({device("0123456789abcdef", "Phone")}));
    EXPECT_EQ(TempHome::read(folder / "devices.json.unreadable"), "");
    EXPECT_EQ(store.loadDevices().size(), 1u);
}

TEST_F(AccessStoreTest, OnlyTheEntriesThatDoNotReadAreSetAside) {
    const std::vector<Device> good{device("0123456789abcdef", "Phone"), device("fedcba9876543210", "Tablet")};
    // The encoder's own text guarantees two good entries, which are then surrounded by bad ones.
    // Searching from offset 4 passes over the opening of the first entry, so the insertion lands
    // in front of the second.
    std::string original = DeviceFile::encode(good);
    // One entry without a date between the two, and one that is no object at the end.
    original.insert(original.find("  {", 4), "  {\"id\": \"1111111111111111\", \"name\": \"Old\", \"tokenHash\": \"h\"},\n");
    original.insert(original.rfind(']'), ", 7\n");
    TempHome::write(devicesPath(), original);

    EXPECT_EQ(store.loadDevices(), good);
    ASSERT_EQ(problems.size(), 1u);
    // Of four entries two are bad. Only the first of them gets its reason, counted from 1 as
    // device 2; the dots stand for the other.
    EXPECT_EQ(problems[0], "Paired devices: 2 entries of " + devicesPath().string() +
                               " could not be read (device 2 lacks a usable \"paired\" date, ...) and are set aside;"
                               " the other 2 are kept; the file as it was is kept as " +
                               (folder / "devices.json.unreadable").string());
    EXPECT_EQ(TempHome::read(folder / "devices.json.unreadable"), original);
    // The kept ones are written back, so the next start finds them without a word.
    EXPECT_EQ(modeOf(devicesPath()), 0600u);
    problems.clear();
    EXPECT_EQ(store.loadDevices(), good);
    EXPECT_TRUE(problems.empty());
}

TEST_F(AccessStoreTest, AHugeDevicesFileIsCapped) {
    // Over 1 MiB: not read at all, kept aside as unreadable with the reason.
    TempHome::write(devicesPath(), "[" + std::string(1 << 20, ' ') + "]");
    // The text is 1,048,576 spaces and two brackets, two bytes over the limit. It would otherwise
    // be a valid empty list, so its size is the one reason to refuse it.
    EXPECT_TRUE(store.loadDevices().empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("larger than 1 MiB"), std::string::npos) << problems[0];
    EXPECT_TRUE(fs::exists(folder / "devices.json.unreadable"));

    // Within the size but more than 1000 devices: the first 1000 are kept, and said.
    problems.clear();
    std::vector<Device> many;
    for (int i = 0; i < 1200; ++i) many.push_back(device(std::to_string(1000000000000000 + i), "D" + std::to_string(i)));
    // Saving writes all 1200. The cap applies on loading and keeps the order of the file, so the
    // last device kept is index 999.
    ASSERT_TRUE(store.saveDevices(many));
    const auto loaded = store.loadDevices();
    ASSERT_EQ(loaded.size(), 1000u);
    EXPECT_EQ(loaded.back(), many[999]);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("lists 1200; only the first 1000 are kept"), std::string::npos) << problems[0];
}

TEST_F(AccessStoreTest, ADevicesFileThatCannotBeMovedIsNeverOverwritten) {
    TempHome::write(devicesPath(), "garbage");
    // Every name it could be kept under is taken.
    TempHome::write(folder / "devices.json.unreadable", "old");
    // The plain name and -2 to -100 make a hundred names. With all of them taken, the store leaves
    // the file where it is.
    for (int n = 2; n <= 100; ++n) TempHome::write(folder / ("devices.json.unreadable-" + std::to_string(n)), "old");
    EXPECT_TRUE(store.loadDevices().empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("will not be overwritten"), std::string::npos) << problems[0];
    problems.clear();
    // The unread text is still in devices.json and has no other copy, so the save has to fail
    // instead of replacing it.
    EXPECT_FALSE(store.saveDevices({device("0123456789abcdef", "Phone")}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("Paired devices could not be saved to " + devicesPath().string() + ": "));
    EXPECT_EQ(TempHome::read(devicesPath()), "garbage");
}

TEST_F(AccessStoreTest, SavingFailsWhenTheFolderCannotBeMade) {
    fs::create_directories(folder.parent_path());
    // A plain file at this path makes creating the folder fail whatever the user's rights, so the
    // test also holds when run as root.
    TempHome::write(folder, "a plain file where the folder goes");
    EXPECT_FALSE(store.saveDevices({device("0123456789abcdef", "Phone")}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("Paired devices could not be saved to " + devicesPath().string() + ": "))
        << problems[0];
    // The general writer says nothing.
    problems.clear();
    store.save("[]", "networks.json");
    EXPECT_TRUE(problems.empty());
}

TEST_F(AccessStoreTest, GeneralWriterIsAtomicAndNarrowsPermissions) {
    store.save("[]\n", "networks.json");
    EXPECT_EQ(store.read("networks.json"), "[]\n");
    EXPECT_EQ(modeOf(folder / "networks.json"), 0600u);
    // Loosened by hand, because a save must also narrow a file that already exists.
    fs::permissions(folder / "networks.json", fs::perms(0644));
    store.save("[1]\n", "networks.json");
    EXPECT_EQ(modeOf(folder / "networks.json"), 0600u);
    EXPECT_EQ(store.read("missing.json"), std::nullopt);
}

TEST_F(AccessStoreTest, TeamsToken) {
    const fs::path teams = folder / "teams.json";
    // The mode is set after writing, so the umask has no say in it.
    auto writeTeams = [&](const std::string& text, fs::perms mode = fs::perms(0600)) {
        TempHome::write(teams, text);
        fs::permissions(teams, mode);
    };
    struct Case {
        const char* file;
        std::optional<std::string> want;
    };
    // The file must be an object whose values are all strings: in the fifth case the token is
    // fine, but the number in n spoils it.
    const Case cases[] = {
        {R"({"token":"from-file"})", "from-file"},
        {R"({"other":"x","token":"t2"})", "t2"},
        {R"({"token":42})", std::nullopt},
        {R"({"other":"x"})", std::nullopt},
        {R"({"token":"t","n":1})", std::nullopt},
        {R"(["token"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        writeTeams(c.file);
        EXPECT_EQ(store.loadTeamsToken(), c.want) << c.file;
    }
    // Only a file no one else may read counts.
    writeTeams(R"({"token":"from-file"})", fs::perms(0644));
    EXPECT_EQ(store.loadTeamsToken(), std::nullopt);
    // 0620 lets the group write but not read and is refused as well, while 0400 below is accepted.
    // What counts is that group and others have no access, not that the mode is exactly 0600.
    writeTeams(R"({"token":"from-file"})", fs::perms(0620));
    EXPECT_EQ(store.loadTeamsToken(), std::nullopt);
    writeTeams(R"({"token":"from-file"})", fs::perms(0400));
    EXPECT_EQ(store.loadTeamsToken(), "from-file");
    // Nor one reached through a link.
    fs::remove(teams);
    TempHome::write(home.root() / "planted.json", R"({"token":"planted"})");
    // The target has a good token and mode 0600, so the link is the one reason left to refuse it.
    fs::permissions(home.root() / "planted.json", fs::perms(0600));
    fs::create_symlink(home.root() / "planted.json", teams);
    EXPECT_EQ(store.loadTeamsToken(), std::nullopt);
    fs::remove(teams);
    writeTeams(R"({"token":"from-file"})");

    // The key store's token comes first; saving replaces it and leaves the file alone.
    store.saveTeamsToken("first");
    EXPECT_EQ(store.loadTeamsToken(), "first");
    store.saveTeamsToken("second");
    EXPECT_EQ(store.loadTeamsToken(), "second");
    EXPECT_EQ(TempHome::read(teams), R"({"token":"from-file"})");
    // An empty stored token counts as none.
    store.saveTeamsToken("");
    EXPECT_EQ(store.loadTeamsToken(), "from-file");
}

}  // namespace
}  // namespace panelwick
