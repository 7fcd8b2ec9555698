/*
 * Checks the rules for shortcut names and for finding one in a text listing, the fixed catalogue
 * of new items, the capture texts and the emptiness of a QuickView. The tests call these functions
 * directly on literal input and share nothing but one string builder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/quick/Extras.hpp"

namespace panelwick {
namespace {

// Each round adds one visible character made of two code points and three bytes. At 60 rounds that
// is 120 code points, so a limit counted in bytes or code points would wrongly refuse it.
std::string accented(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "a\xCC\x88";  // a + combining diaeresis
    return s;
}

TEST(ShortcutNames, IsValid) {
    const struct {
        std::string name;
        bool valid;
    } table[] = {
        {"Toggle Focus", true},
        {" Toggle Focus ", true},  // kept as written; only blankness is judged after trimming
        {"", false},
        {" \t ", false},
        {"\xE2\x80\x83\xC2\xA0", false},  // em space and no-break space are space separators
        {"\n", false},
        {"-x", false},
        {" -x", true},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
        {std::string(60, 'x'), true},
        {std::string(61, 'x'), false},
        {accented(60), true},  // 180 bytes, 60 characters
        {accented(61), false},
        {" " + std::string(59, 'x') + " ", false},  // the limit counts the untrimmed name
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutNames::isValid(c.name), c.valid);
    }
}

// Compares as a sequence, so reordering the entries fails just like changing one.
TEST(NewItem, CatalogueInItsOrder) {
    auto all = NewItem::all();
    std::vector<NewItem> items(all.begin(), all.end());
    EXPECT_EQ(items, (std::vector<NewItem>{
                         {"com.microsoft.Outlook", "New email"},
                         {"com.microsoft.Word", "New document"},
                         {"com.microsoft.Excel", "New workbook"},
                         {"com.microsoft.Powerpoint", "New presentation"},
                         {"com.microsoft.teams2", "New chat"},
                     }));
}

TEST(NewItem, LinuxFormsOnlyWhereTheAppExists) {
    for (const auto& item : NewItem::all()) {
        const auto ids = NewItem::linuxDesktopIDs(item.bundleID);
        if (item.bundleID == "com.microsoft.teams2") EXPECT_FALSE(ids.empty());
        else EXPECT_TRUE(ids.empty()) << item.bundleID;
    }
    EXPECT_TRUE(NewItem::linuxDesktopIDs("com.example.Other").empty());
}

// A name must equal a whole line once the blanks around that line are removed, so "Other" is found
// but "Long" is not. The empty name stays unfound even though the output has a blank line.
TEST(ShortcutNames, List) {
    const std::string output = "Toggle Focus \t\n\nLong Toggle Focus name\n  Other\n";
    EXPECT_TRUE(ShortcutNames::list(output, "Toggle Focus"));
    EXPECT_TRUE(ShortcutNames::list(output, "Other"));
    EXPECT_FALSE(ShortcutNames::list(output, "Long"));
    EXPECT_FALSE(ShortcutNames::list(output, " Toggle Focus"));  // a configured space never matches
    EXPECT_FALSE(ShortcutNames::list("", "Toggle Focus"));
    EXPECT_FALSE(ShortcutNames::list(output, ""));
}

TEST(CaptureKinds, TextsAreTheNames) {
    EXPECT_EQ(CaptureKinds::fromRaw("screen"), CaptureKind::screen);
    EXPECT_EQ(CaptureKinds::fromRaw("tools"), CaptureKind::tools);
    EXPECT_EQ(CaptureKinds::rawValue(CaptureKind::tools), "tools");
    for (std::string_view text : {"", "Screen", "window", "tools\n"})
        EXPECT_EQ(CaptureKinds::fromRaw(text), std::nullopt) << text;
}

// Presence decides, not truth: awake set to false is information and makes the view non-empty.
TEST(QuickView, EmptyOnlyWhenAllThreeAreAbsent) {
    EXPECT_TRUE(QuickView{}.isEmpty());
    EXPECT_FALSE(QuickView{.awake = false}.isEmpty());
    EXPECT_FALSE(QuickView{.focus = true}.isEmpty());
    EXPECT_FALSE(QuickView{.capture = true}.isEmpty());
    EXPECT_NE(QuickView{.awake = false}, QuickView{});  // absent equals only absent
}

}  // namespace
}  // namespace panelwick
