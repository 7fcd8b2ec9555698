/*
 * Checks that the store writes paired devices to devices.json under a temporary home and reads
 * them back equal, and that a failed read or save arrives as a text through onProblem. The fixture
 * gathers those texts in problems, so a test can tell an empty result without trouble from one
 * caused by an error.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "agent/AccessStore.hpp"
#include "support/FakePaths.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

class AccessStoreTest : public ::testing::Test {
protected:
    AccessStoreTest() {
        store.onProblem = [this](const std::string& text) { problems.push_back(text); };
    }
    TempHome home;
    // Declaration order matters here: paths is built from home, and store from paths.
    test::FakePaths paths{home.root().string()};
    AccessStore store{paths};
    std::vector<std::string> problems;
    fs::path file = home.supportFolder() / "devices.json";
};

TEST_F(AccessStoreTest, SavedDevicesReadBack) {
    const std::vector<Device> devices = {
        {.id = "0123456789abcdef", .name = "Pixel", .tokenHash = std::string(64, 'a'),
         .paired = Device::Date(std::chrono::milliseconds(1'700'000'000'250))},
        {.id = "fedcba9876543210", .name = "iPad", .tokenHash = std::string(64, 'b'),
         .paired = Device::Date(std::chrono::milliseconds(1'700'000'100'000))},
    };
    // No file exists yet; the final check on problems shows that this counts as no devices, not as
    // an error.
    EXPECT_TRUE(store.loadDevices().empty());
    store.saveDevices(devices);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(store.loadDevices(), devices);
    EXPECT_TRUE(problems.empty());
}

TEST_F(AccessStoreTest, ABadFileIsReportedAndGivesNoDevices) {
    TempHome::write(file, "[{\"id\": 3}]");
    EXPECT_TRUE(store.loadDevices().empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("Paired devices could not be read from " + file.string() + ": ", 0), 0u);
}

TEST_F(AccessStoreTest, AFailedSaveIsReported) {
    // A plain file in place of the config folder makes the save fail, even for an empty list.
    TempHome::write(home.root() / "config", "not a folder");
    store.saveDevices({});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("Paired devices could not be saved to " + file.string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace panelwick
