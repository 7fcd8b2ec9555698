/*
 * Checks the JSON text form of a launcher list in both directions: encoding gives a compact array,
 * decoding gives the usable ids and a count of damaged elements. Text that is not a valid JSON
 * array gives nullopt, which keeps it apart from an empty list.
 */
#include <gtest/gtest.h>

#include "core/apps/LauncherFile.hpp"

namespace panelwick {
namespace {

using Strings = std::vector<std::string>;

TEST(LauncherFile, EncodesCompactInOrder) {
    EXPECT_EQ(LauncherFile::encode({}), "[]");
    EXPECT_EQ(LauncherFile::encode({"org.b.Two", "com.a.one", "org.b.Two"}),
              R"(["org.b.Two","com.a.one","org.b.Two"])");
}

TEST(LauncherFile, Decodes) {
    struct Case {
        std::string_view text;
        std::optional<LauncherFile::Decoded> want;
    };
    using D = LauncherFile::Decoded;
    // The number counts elements that are not strings: 5, null and the object make 3. A string
    // that is no valid id, such as "bad id", is dropped without being counted. Order and repeats
    // stay as written, but one invalid UTF-8 byte refuses the whole text.
    const std::vector<Case> cases = {
        {R"([])", D{}},
        {R"(["com.example.browser"])", D{{"com.example.browser"}, 0}},
        {R"(["com.example.browser","bad id"])", D{{"com.example.browser"}, 0}},
        {R"(["bad id","-x",".com.x","com.x."])", D{}},
        {R"(["bad id","libreoffice-writer","Calculator"])", D{{"libreoffice-writer", "Calculator"}, 0}},
        {R"(["org.b.Two","com.a.one","org.b.Two"])", D{{"org.b.Two", "com.a.one", "org.b.Two"}, 0}},
        // One damaged element keeps the rest of the list.
        {R"(["com.a.one",5,"com.b.two",null,{"id":"com.c"}])", D{{"com.a.one", "com.b.two"}, 3}},
        {R"([1,2])", D{{}, 2}},
        {R"({"apps":["com.a.one"]})", std::nullopt},
        {R"("com.a.one")", std::nullopt},
        {R"(null)", std::nullopt},
        {"", std::nullopt},
        {R"(["com.a.one")", std::nullopt},
        {"[\"com.a.\xff\"]", std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(LauncherFile::decode(k.text), k.want);
    }
}

TEST(LauncherFile, RoundTrip) {
    Strings ids = {"com.example.browser", "org.gnome.Calculator", "google-chrome"};
    auto back = LauncherFile::decode(LauncherFile::encode(ids));
    // Stops here on nullopt, since the next line reads through the optional.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bundleIDs, ids);
}

}  // namespace
}  // namespace panelwick
