/*
 * Applies add, remove, move and list edits to small lists of app ids and compares the whole
 * resulting list, so order and duplicates count too. An edit is built first and then applied to a
 * list; one that has nothing to do gives the list back unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/apps/LauncherEdit.hpp"

namespace panelwick {
namespace {

TEST(LauncherEdit, Apply) {
    using L = std::vector<std::string>;
    auto numbered = [](std::size_t n) {
        L list;
        for (std::size_t i = 0; i < n; ++i) list.push_back("com.app.n" + std::to_string(i));
        return list;
    };
    L abc{"a.a", "b.b", "c.c"};
    // Duplicates tell the edits apart: remove drops both copies of a.a, while move takes only the
    // first. A move takes the id out before it counts the target, so a.a to 2 lands behind c.c; 47
    // is held to the end and -3 to the front.
    struct Case {
        const char* name;
        LauncherEdit edit;
        L list;
        L want;
    } cases[] = {
        {"add appends", LauncherEdit::add("d.d"), abc, {"a.a", "b.b", "c.c", "d.d"}},
        {"add present", LauncherEdit::add("b.b"), abc, abc},
        {"add to empty", LauncherEdit::add("a.a"), {}, {"a.a"}},
        {"remove", LauncherEdit::remove("b.b"), abc, {"a.a", "c.c"}},
        {"remove twice present", LauncherEdit::remove("a.a"), {"a.a", "b.b", "a.a"}, {"b.b"}},
        {"remove absent", LauncherEdit::remove("z.z"), abc, abc},
        {"move second to 0", LauncherEdit::move("b.b", 0), abc, {"b.b", "a.a", "c.c"}},
        {"move first to 2", LauncherEdit::move("a.a", 2), abc, {"b.b", "c.c", "a.a"}},
        {"move first to 47", LauncherEdit::move("a.a", 47), abc, {"b.b", "c.c", "a.a"}},
        {"move negative", LauncherEdit::move("c.c", -3), abc, {"c.c", "a.a", "b.b"}},
        {"move first of two equal", LauncherEdit::move("a.a", 2), {"a.a", "b.b", "a.a"},
         {"b.b", "a.a", "a.a"}},
        {"move absent", LauncherEdit::move("z.z", 0), abc, abc},
        {"list", LauncherEdit::list(), abc, abc},
        {"remove from empty", LauncherEdit::remove("a.a"), {}, {}},
        {"move in empty", LauncherEdit::move("a.a", 0), {}, {}},
        {"list of empty", LauncherEdit::list(), {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.edit.apply(c.list), c.want) << c.name;

    // An add fills the list up to 48 ids. At 48 it changes nothing, and a list already at 60 is
    // not cut back.
    EXPECT_EQ(LauncherEdit::add("x.x").apply(numbered(47)).size(), 48u);
    EXPECT_EQ(LauncherEdit::add("x.x").apply(numbered(48)), numbered(48));
    EXPECT_EQ(LauncherEdit::add("x.x").apply(numbered(60)), numbered(60));
}

}  // namespace
}  // namespace panelwick
