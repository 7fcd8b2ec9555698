#include <gtest/gtest.h>

#include "platform/apps/DefaultApps.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using test::TempHome;

// GIO reads the XDG folders once per process, so one test holds every case. GIO also
// leaves out entries whose program is not installed: these run "true".
TEST(LinuxDefaultApps, FromTheUsersMimeappsList) {
    TempHome home;
    // The system's type database, but apps only from the test's folders.
    ::setenv("XDG_DATA_DIRS", (home.root().string() + "/share1:/usr/share").c_str(), 1);
    const auto apps = home.root() / "data" / "applications";
    TempHome::write(apps / "com.example.Browser.desktop",
                    "[Desktop Entry]\nType=Application\nName=Browser\nExec=true %u\n"
                    "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
    TempHome::write(apps / "org.example.Reader.desktop",
                    "[Desktop Entry]\nType=Application\nName=Reader\nExec=true %f\nMimeType=application/pdf;\n");
    TempHome::write(home.root() / "config" / "mimeapps.list",
                    "[Default Applications]\nx-scheme-handler/https=com.example.Browser.desktop\n"
                    "application/pdf=org.example.Reader.desktop\n");
    auto defaults = makeLinuxDefaultApps();
    EXPECT_EQ(defaults->forScheme("https"), "com.example.Browser");
    EXPECT_EQ(defaults->forScheme("gopher"), std::nullopt);
    EXPECT_EQ(defaults->forScheme(""), std::nullopt);
    EXPECT_EQ(defaults->forExtension("pdf"), "org.example.Reader");
    EXPECT_EQ(defaults->forExtension("PDF"), "org.example.Reader");
    EXPECT_EQ(defaults->forExtension("no-such-kind-at-all"), std::nullopt);
    EXPECT_EQ(defaults->forExtension(""), std::nullopt);
    EXPECT_EQ(defaults->forExtension("a/pdf"), std::nullopt);
}

}  // namespace
}  // namespace panelwick
