/*
 * Checks where an app's icon comes from, how long it is kept and what form it has. The provider
 * asks the workspace for the icon of a running instance first and falls back to the installed app;
 * a found icon is kept, a failure is not. Most tests use a fake workspace with short texts in
 * place of image bytes, while the last one sends real desktop entries and PNG files through the
 * Linux catalogue and workspace.
 */
#include <gtest/gtest.h>

#include "agent/apps/IconProvider.hpp"
#include "platform/apps/AppCatalogue.hpp"
#include "platform/common/Png.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/PngFiles.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using test::FakeWorkspace;

// Pid, identifier and path are what the cases vary; the start time is the same for every instance,
// so it cannot decide which one is taken.
RunningApplication instance(int pid, std::string bundleID, std::string path, bool terminated = false) {
    return {.pid = pid, .started = 1, .bundleID = std::move(bundleID), .applicationPath = std::move(path), .terminated = terminated};
}

TEST(IconProvider, TakesTheRunningInstancesIconElseTheInstalledApps) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> installed;
        std::vector<RunningApplication> running;
        std::map<std::string, std::string> icons;
        std::optional<std::string> want;
    };
    // In the fourth case the instance of "other" comes first but must be passed over, and "R" must
    // win over the installed "A". In the fifth the terminated pid 7 still wins over pid 9, so list
    // order decides and not the state.
    const std::vector<Case> cases = {
        {"neither running nor installed", {}, {}, {{"/a.desktop", "A"}}, std::nullopt},
        {"installed, not running", {{"app", "/a.desktop"}}, {}, {{"/a.desktop", "A"}}, "A"},
        {"installed without an icon", {{"app", "/a.desktop"}}, {}, {}, std::nullopt},
        {"running: its own icon", {{"app", "/a.desktop"}},
         {instance(5, "other", "/o.desktop"), instance(7, "app", "/run.desktop")},
         {{"/a.desktop", "A"}, {"/run.desktop", "R"}, {"/o.desktop", "O"}}, "R"},
        {"the first instance listed, terminating or not", {},
         {instance(7, "app", "/first.desktop", true), instance(9, "app", "/second.desktop")},
         {{"/first.desktop", "1"}, {"/second.desktop", "2"}}, "1"},
        {"running without an icon: the installed app's", {{"app", "/a.desktop"}}, {instance(7, "app", "/run.desktop")},
         {{"/a.desktop", "A"}}, "A"},
        {"running, not installed, no icon", {}, {instance(7, "app", "/run.desktop")}, {}, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        FakeWorkspace ws;
        ws.installed = k.installed;
        ws.running = k.running;
        ws.icons = k.icons;
        // A new provider for each case, because an icon kept from an earlier case would answer for
        // "app" without asking the workspace.
        IconProvider icons(ws);
        EXPECT_EQ(icons.png("app"), k.want);
        // Every size asked for is checked, including requests that found no icon before the
        // fallback.
        for (const auto& [path, size] : ws.iconRequests) EXPECT_EQ(size, 128) << path;
    }
}

TEST(IconProvider, KeepsWhatItMadeForTheRestOfTheProcess) {
    FakeWorkspace ws;
    ws.installed = {{"app", "/a.desktop"}};
    ws.icons = {{"/a.desktop", "first"}};
    IconProvider icons(ws);
    EXPECT_EQ(icons.png("app"), "first");
    // Counted after the first success, so the equal count at the end proves that the later calls
    // did not ask the workspace for an icon again.
    const auto requests = ws.iconRequests.size();
    // The app changed its icon, then went away altogether.
    ws.icons = {{"/a.desktop", "second"}};
    EXPECT_EQ(icons.png("app"), "first");
    ws.installed.clear();
    ws.icons.clear();
    EXPECT_EQ(icons.png("app"), "first");
    EXPECT_EQ(ws.iconRequests.size(), requests);
}

TEST(IconProvider, FailuresAreTriedAgain) {
    FakeWorkspace ws;
    IconProvider icons(ws);
    EXPECT_EQ(icons.png("app"), std::nullopt);
    EXPECT_EQ(icons.png("app"), std::nullopt);
    // Two failed calls make two lookups, which shows that a missing app is not remembered as
    // missing.
    EXPECT_EQ(ws.applicationLookups, 2);
    ws.installed = {{"app", "/a.desktop"}};
    EXPECT_EQ(icons.png("app"), std::nullopt);  // installed, no icon yet
    // The installed app without an icon was not remembered either, so the icon is found as soon as
    // it exists.
    ws.icons = {{"/a.desktop", "A"}};
    EXPECT_EQ(icons.png("app"), "A");
}

TEST(IconProvider, RealIconsAre128SquareWithAlpha) {
    // Made first, so the temporary folder is still there while the catalogue and the workspace
    // read from it.
    test::TempHome home;
    const auto apps = home.root() / "apps";
    const auto icons = home.root() / "icons";
    // Odd shapes and sizes, a grey and a palette file among them.
    test::TempHome::write(apps / "org.example.Wide.desktop", "[Desktop Entry]\nType=Application\nName=W\nIcon=wide\n");
    // At 48 by 20 this is smaller than the wanted size and not square, yet the result must be 128
    // by 128.
    test::TempHome::write(icons / "hicolor" / "48x48" / "apps" / "wide.png", test::solidPng(48, 20, 1, 2, 3, 128));
    test::TempHome::write(apps / "org.example.Grey.desktop", "[Desktop Entry]\nType=Application\nName=G\nIcon=grey\n");
    test::TempHome::write(icons / "hicolor" / "256x256" / "apps" / "grey.png",
                          test::writePng({.width = 256, .height = 256, .colourType = PNG_COLOR_TYPE_GRAY,
                                          .samples = std::vector<std::uint8_t>(256 * 256, 200)}));
    test::TempHome::write(apps / "org.example.Pal.desktop", "[Desktop Entry]\nType=Application\nName=P\nIcon=pal\n");
    // The 256 samples are 16 times 16 palette indexes, all 0, and so all point to the single
    // colour given.
    test::TempHome::write(icons / "hicolor" / "16x16" / "apps" / "pal.png",
                          test::writePng({.width = 16, .height = 16, .colourType = PNG_COLOR_TYPE_PALETTE,
                                          .samples = std::vector<std::uint8_t>(256, 0), .palette = {{9, 8, 7}}}));
    auto catalogue = makeLinuxAppCatalogue({apps.string()});
    // The process folder does not exist, so no running instance is found and the icons come from
    // the installed entries.
    auto ws = makeLinuxWorkspace(*catalogue, {.icons = {icons.string()}, .proc = (home.root() / "noproc").string()});
    IconProvider provider(*ws);
    for (const char* id : {"org.example.Wide", "org.example.Grey", "org.example.Pal"}) {
        SCOPED_TRACE(id);
        auto bytes = provider.png(id);
        // An assertion that stops the test, since the optional is dereferenced right after it; the
        // decoded image is guarded in the same way.
        ASSERT_TRUE(bytes);
        auto image = png::decode(*bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 128u);
        EXPECT_EQ(image->height, 128u);
        // Byte 25 of a PNG is the colour type: 8 bytes of signature, 4 of length, 4 of chunk type,
        // 4 of width, 4 of height and 1 of bit depth come before it. It is read from the encoded
        // bytes, so it tells what the file itself says.
        EXPECT_EQ(static_cast<unsigned char>((*bytes)[25]), 6);  // RGBA
    }
    EXPECT_EQ(provider.png("org.example.Missing"), std::nullopt);
}

}  // namespace
}  // namespace panelwick
