/*
 * Checks how the home, support, logs and application folders follow from HOME and the XDG
 * variables. All but the last test answer the lookups from a map, which keeps the machine's own
 * environment out of the results. The last one reads the process environment as a temporary home
 * has set it up.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/runtime/Paths.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

std::unique_ptr<Paths> pathsWith(std::map<std::string, std::string> env) {
    // Captures the map by value, so the lookup stays valid after this function returns. A missing
    // name gives no value, which keeps unset apart from set but empty.
    return makeLinuxPaths([env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

TEST(LinuxPaths, DefaultsUnderHome) {
    auto p = pathsWith({{"HOME", "/home/ann"}});
    EXPECT_EQ(p->home(), "/home/ann");
    EXPECT_EQ(p->supportFolder(), "/home/ann/.config/QVX-Panelwick");
    EXPECT_EQ(p->logsFolder(), "/home/ann/.local/state/QVX-Panelwick");
    // The order matters: the user's own folder comes before the shared ones.
    EXPECT_EQ(p->applicationFolders(), (std::vector<std::string>{"/home/ann/.local/share/applications",
                                                                 "/usr/local/share/applications",
                                                                 "/usr/share/applications"}));
}

TEST(LinuxPaths, XDGVariablesWhenAbsolute) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string support, logs;
        std::vector<std::string> apps;
    };
    // A trailing slash is dropped, so "/s/" gives "/s/QVX-Panelwick", and a base of "/" gives no
    // double slash. Data dirs are judged one by one: "rel::/ok" splits into "rel", an empty part
    // and "/ok", and only the last is kept. When none is left, as with "a:b", the default dirs
    // return.
    const std::vector<Case> cases = {
        {"all set",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s/"}, {"XDG_DATA_HOME", "/d"},
          {"XDG_DATA_DIRS", "/x:/y/"}},
         "/c/QVX-Panelwick", "/s/QVX-Panelwick", {"/d/applications", "/x/applications", "/y/applications"}},
        {"empty values take defaults",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", ""}, {"XDG_DATA_HOME", ""},
          {"XDG_DATA_DIRS", ""}},
         "/h/.config/QVX-Panelwick", "/h/.local/state/QVX-Panelwick",
         {"/h/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"relative values are ignored",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_STATE_HOME", "./s"}, {"XDG_DATA_DIRS", "rel::/ok"}},
         "/h/.config/QVX-Panelwick", "/h/.local/state/QVX-Panelwick",
         {"/h/.local/share/applications", "/ok/applications"}},
        {"only relative data dirs", {{"HOME", "/h"}, {"XDG_DATA_DIRS", "a:b"}}, "/h/.config/QVX-Panelwick",
         "/h/.local/state/QVX-Panelwick",
         {"/h/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"root as a base", {{"HOME", "/"}, {"XDG_CONFIG_HOME", "/"}}, "/QVX-Panelwick", "/.local/state/QVX-Panelwick",
         {"/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto p = pathsWith(k.env);
        EXPECT_EQ(p->supportFolder(), k.support);
        EXPECT_EQ(p->logsFolder(), k.logs);
        EXPECT_EQ(p->applicationFolders(), k.apps);
    }
}

TEST(LinuxPaths, HomeFromTheUserDatabaseWhenHOMEIsUnusable) {
    // HOME is unset, empty and relative in turn.
    for (auto env : {std::map<std::string, std::string>{}, {{"HOME", ""}}, {{"HOME", "relative"}}}) {
        auto home = pathsWith(env)->home();
        ASSERT_FALSE(home.empty());
        // The folder depends on the account running the test, so only its being absolute can be
        // checked.
        EXPECT_EQ(home.front(), '/');
        EXPECT_NE(home, "relative");
    }
}

TEST(LinuxPaths, ReadsTheProcessEnvironment) {
    // Has to exist before the paths are made, since the folders expected below all lie under it.
    test::TempHome temp;
    auto p = makeLinuxPaths();
    EXPECT_EQ(p->home(), (temp.root() / "home").string());
    EXPECT_EQ(p->supportFolder(), temp.supportFolder().string());
    EXPECT_EQ(p->logsFolder(), (temp.root() / "state" / "QVX-Panelwick").string());
    // Only the first folder lies in the temporary home's data folder; those after it come from the
    // shared data dirs.
    EXPECT_EQ(p->applicationFolders().front(), (temp.root() / "data" / "applications").string());
}

}  // namespace
}  // namespace panelwick
