/*
 * Checks how an edit made on the launcher the user sees is carried over to the saved list, which
 * may also hold apps not installed at the moment. Each edit takes the saved list, the shown list
 * and one change, and returns the new saved list with an optional refusal. Apps missing from the
 * shown list must survive each edit, and they count towards the limit of 48.
 */
#include <gtest/gtest.h>

#include "core/apps/SavedLauncher.hpp"

namespace panelwick {
namespace {

using List = std::vector<std::string>;

// A missing app stays behind the app before it: moving a.A to 2 takes x.Gone along, while y.Gone,
// with nothing before it, stays in front even when c.C moves to 0. If the app before it is
// removed, the missing one keeps its place.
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
    // A move's index counts places in the shown list once the app is taken out: a.A to 1 in {a.A,
    // b.B, c.C} gives {b.B, a.A, c.C}. An empty saved list starts from the shown one.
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
    for (const auto& k : cases) {
        const auto edited = SavedLauncher::edit(k.saved, k.shown, k.edit);
        EXPECT_EQ(edited.saved, k.want) << k.name;
        EXPECT_EQ(edited.refusal, std::nullopt) << k.name;
    }
}

TEST(SavedLauncher, AFullSavedListRefusesAnAddTheShownLauncherTakes) {
    // The shown launcher counts 40 apps and takes an add; the saved list counts 48 with the
    // eight not found just now, and has no room.
    List saved, shown;
    for (int i = 0; i < 48; ++i) saved.push_back("app.N" + std::to_string(i));
    shown.assign(saved.begin(), saved.begin() + 40);
    const auto refused = SavedLauncher::edit(saved, shown, LauncherEdit::add("app.New"));
    // A refusal hands back the saved list unchanged, so storing the result loses nothing.
    EXPECT_EQ(refused.saved, saved);
    EXPECT_EQ(refused.refusal, "the saved launcher already holds 48 apps (8 of them not found on this computer)");

    // Removing, moving and an add below the limit still go through.
    const auto removed = SavedLauncher::edit(saved, shown, LauncherEdit::remove("app.N0"));
    EXPECT_EQ(removed.refusal, std::nullopt);
    EXPECT_EQ(removed.saved.size(), 47u);
    const auto moved = SavedLauncher::edit(saved, shown, LauncherEdit::move("app.N0", 39));
    EXPECT_EQ(moved.refusal, std::nullopt);
    EXPECT_EQ(moved.saved.size(), 48u);
    // The shown list has to follow the removal too: app.N0 leaves both, giving 39 shown and 47
    // saved, and the add then fills the last place.
    const List shownAfter(shown.begin() + 1, shown.end());
    const auto added = SavedLauncher::edit(removed.saved, shownAfter, LauncherEdit::add("app.New"));
    EXPECT_EQ(added.refusal, std::nullopt);
    EXPECT_EQ(added.saved.size(), 48u);
    EXPECT_EQ(added.saved.back(), "app.New");
}

}  // namespace
}  // namespace panelwick
