/*
 * Checks the order that sortByLabel gives to launcher entries, including accents, ties and broken
 * UTF-8.
 */
#include <gtest/gtest.h>

#include "core/apps/LauncherApp.hpp"

namespace panelwick {
namespace {

// Runs plain labels through the real sort; the ids are only filler made from the label.
std::vector<std::string> labelsAfterSort(std::vector<std::string> labels) {
    std::vector<LauncherApp> apps;
    for (auto& l : labels) apps.push_back({.bundleID = "id." + l, .label = l});
    sortByLabel(apps);
    std::vector<std::string> out;
    for (auto& a : apps) out.push_back(a.label);
    return out;
}

// In byte order the capital in "Calendar" would put it before "calculator"; here case is ignored
// and "calc" comes before "cale".
TEST(LauncherApp, SortsByLabelAsAReaderExpects) {
    struct Case {
        std::vector<std::string> in, want;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"Zeta Notes", "Calendar", "calculator"}, {"calculator", "Calendar", "Zeta Notes"}},
        {{"zebra", "Apple", "mango"}, {"Apple", "mango", "zebra"}},
        // An accented letter sorts with its plain letter, not after "z".
        {{"Zoom", "Émail", "Editor"}, {"Editor", "Émail", "Zoom"}},
        {{"Ärger", "Aa", "Az"}, {"Aa", "Ärger", "Az"}},
    };
    for (const auto& k : cases) EXPECT_EQ(labelsAfterSort(k.in), k.want);
}

// The ids are deliberately out of order: com.b.second has to stay ahead of com.a.first, so a sort
// that broke ties by id would fail.
TEST(LauncherApp, EqualLabelsKeepTheirOrder) {
    std::vector<LauncherApp> apps = {
        {"com.b.second", "Files"}, {"com.a.first", "files"}, {"com.c.third", "FILES"}, {"com.d.before", "Editor"}};
    sortByLabel(apps);
    EXPECT_EQ(apps, (std::vector<LauncherApp>{
                        {"com.d.before", "Editor"}, {"com.b.second", "Files"}, {"com.a.first", "files"},
                        {"com.c.third", "FILES"}}));
}

TEST(LauncherApp, InvalidUTF8StillSorts) {
    // The invalid bytes have to come back unchanged, not repaired.
    auto got = labelsAfterSort({"b\xff", "a\xfe", "c"});
    EXPECT_EQ(got, (std::vector<std::string>{"a\xfe", "b\xff", "c"}));
}

}  // namespace
}  // namespace panelwick
