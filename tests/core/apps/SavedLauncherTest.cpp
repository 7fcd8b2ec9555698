#include <gtest/gtest.h>

#include "core/apps/SavedLauncher.hpp"

namespace panelwick {
namespace {

using List = std::vector<std::string>;

TEST(SavedLauncher, EditsKeepTheAppsNotFoundInPlace) {
    struct Case {
        const char* name;
        List saved, shown;
        LauncherEdit edit;
        List want;
    };
    // "x.Gone" and "y.Gone" are saved but not installed just now.
    const List saved = {"y.Gone", "a.A", "x.Gone", "b.B", "c.C"};
    const List shown = {"a.A", "b.B", "c.C"};
    const std::vector<Case> cases = {
        {"add appends", saved, shown, LauncherEdit::add("d.D"), {"y.Gone", "a.A", "x.Gone", "b.B", "c.C", "d.D"}},
        {"remove", saved, shown, LauncherEdit::remove("b.B"), {"y.Gone", "a.A", "x.Gone", "c.C"}},
        {"remove the anchor", saved, shown, LauncherEdit::remove("a.A"), {"y.Gone", "x.Gone", "b.B", "c.C"}},
        {"move with its follower", saved, shown, LauncherEdit::move("a.A", 2),
         {"y.Gone", "b.B", "c.C", "a.A", "x.Gone"}},
        {"move to the front", saved, shown, LauncherEdit::move("c.C", 0),
         {"y.Gone", "c.C", "a.A", "x.Gone", "b.B"}},
        {"nothing missing", shown, shown, LauncherEdit::move("a.A", 1), {"b.B", "a.A", "c.C"}},
        {"first edit of the configured list", {}, shown, LauncherEdit::add("d.D"), {"a.A", "b.B", "c.C", "d.D"}},
        {"all missing", {"x.Gone"}, {}, LauncherEdit::add("a.A"), {"x.Gone", "a.A"}},
    };
    for (const auto& k : cases) EXPECT_EQ(SavedLauncher::edit(k.saved, k.shown, k.edit), k.want) << k.name;
}

TEST(SavedLauncher, AFullSavedListTakesNoMore) {
    List saved, shown;
    for (int i = 0; i < 48; ++i) saved.push_back("app.N" + std::to_string(i));
    shown.assign(saved.begin(), saved.begin() + 40);  // eight not found just now
    EXPECT_EQ(SavedLauncher::edit(saved, shown, LauncherEdit::add("app.New")), saved);
    EXPECT_EQ(SavedLauncher::edit(saved, shown, LauncherEdit::remove("app.N0")).size(), 47u);
}

}  // namespace
}  // namespace panelwick
