/*
 * Lays out an install prefix in a temporary home and checks when an executable counts as part of
 * an installed bundle. It takes both the right place, bin/panelwick, and an Info.json under
 * share/panelwick in the same prefix with the expected identifier. Failing either, the bundle
 * reports no identifier or version and uses the executable's own folder for its resources. Tests
 * that need Info.json write it before they make the bundle.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Bundle.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using test::TempHome;

class LinuxBundle : public ::testing::Test {
protected:
    TempHome home;
    std::filesystem::path prefix = home.root() / "prefix";
    std::string exe = (prefix / "bin" / "panelwick").string();
    // Two bytes are enough, as the tests look at where the executable lies and never run it.
    void SetUp() override { TempHome::write(exe, "#!"); }
    void info(const std::string& json) { TempHome::write(prefix / "share" / "panelwick" / "Info.json", json); }
};

TEST_F(LinuxBundle, InstalledBesideItsInfo) {
    info(R"({"identifier":"com.pellamor.panelwick","version":"1.4.0","build":"212"})");
    auto b = makeLinuxBundle(exe);
    EXPECT_TRUE(b->isInstalled());
    EXPECT_EQ(b->resources(), (prefix / "share" / "panelwick").string());
    EXPECT_EQ(b->identifier(), "com.pellamor.panelwick");
    EXPECT_EQ(b->version(), "1.4.0");
    EXPECT_EQ(b->build(), "212");
}

TEST_F(LinuxBundle, VersionAndBuildAreOptional) {
    // The version is a number instead of a string and the build is missing. Both read as absent,
    // and the bundle still counts as installed.
    info(R"({"identifier":"com.pellamor.panelwick","version":7})");
    auto b = makeLinuxBundle(exe);
    EXPECT_TRUE(b->isInstalled());
    EXPECT_EQ(b->version(), std::nullopt);
    EXPECT_EQ(b->build(), std::nullopt);
}

TEST_F(LinuxBundle, PlainExecutableOtherwise) {
    struct Case {
        const char* name;
        // No value means that no Info.json is written for the case.
        std::optional<std::string> infoText;
        std::string executable;
    };
    // Valid info for the last two cases, where the executable's path alone is what disqualifies.
    const std::string good = R"({"identifier":"com.pellamor.panelwick"})";
    const std::vector<Case> cases = {
        {"no Info.json", std::nullopt, exe},
        {"another identifier", R"({"identifier":"com.example.other"})", exe},
        {"no identifier", R"({"version":"1"})", exe},
        {"not JSON", "identifier=com.pellamor.panelwick", exe},
        {"an array", R"(["com.pellamor.panelwick"])", exe},
        {"not in bin", good, (prefix / "libexec" / "panelwick").string()},
        {"another name", good, (prefix / "bin" / "panelwick-test").string()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Clears what the case before wrote, so that each case sees its own Info.json or none.
        std::filesystem::remove_all(prefix / "share");
        if (k.infoText) info(*k.infoText);
        auto b = makeLinuxBundle(k.executable);
        EXPECT_FALSE(b->isInstalled());
        EXPECT_EQ(b->identifier(), std::nullopt);
        EXPECT_EQ(b->version(), std::nullopt);
        // For example, the libexec case gets prefix/libexec, not share/panelwick.
        EXPECT_EQ(b->resources(), std::filesystem::path(k.executable).parent_path().string());
    }
}

TEST(LinuxBundleOfThisProcess, TheTestBinaryIsNoBundle) {
    // Without an argument the bundle is that of the running process, here the test binary.
    auto b = makeLinuxBundle();
    EXPECT_FALSE(b->isInstalled());
    EXPECT_FALSE(b->resources().empty());
}

}  // namespace
}  // namespace panelwick
