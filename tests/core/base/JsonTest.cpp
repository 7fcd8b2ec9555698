#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/base/Json.hpp"

namespace panelwick {
namespace {

using json::Value;

const std::string fffd = "\xEF\xBF\xBD";

TEST(JsonWrite, CompactWithSortedKeysAtEveryDepth) {
    Value v = {{"type", "state"}, {"b", {{"z", 1}, {"a", {{"y", true}, {"x", false}}}}}, {"A", Value::array()}};
    EXPECT_EQ(json::write(v), R"({"A":[],"b":{"a":{"x":false,"y":true},"z":1},"type":"state"})");
    EXPECT_EQ(json::write(Value{{"type", "heartbeat"}}), R"({"type":"heartbeat"})");
    EXPECT_EQ(json::write(Value::object()), "{}");
    EXPECT_EQ(json::write(Value::array()), "[]");
    // Byte order: upper case before lower case, shorter prefix first.
    EXPECT_EQ(json::write(Value{{"ab", 1}, {"a", 2}, {"B", 3}}), R"({"B":3,"a":2,"ab":1})");
}

TEST(JsonWrite, LeavesNullMembersOutButKeepsNullElements) {
    Value v = {{"gone", nullptr}, {"list", {1, nullptr, 2}}, {"kept", 0}, {"inner", {{"x", nullptr}}}};
    EXPECT_EQ(json::write(v), R"({"inner":{},"kept":0,"list":[1,null,2]})");
    EXPECT_EQ(json::write(Value{{"only", nullptr}}), "{}");
    EXPECT_EQ(json::write(Value()), "null");
}

TEST(JsonWrite, EscapesStrings) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a/b", R"("a\/b")"},
        {"</script>", R"("<\/script>")"},
        {"\"q\" \\", R"("\"q\" \\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x0b", R"("\u000b")"},
        {"\x7f", "\"\x7f\""},  // DEL needs no escape
        {"caf\xC3\xA9 \xF0\x9F\x8E\x89", "\"caf\xC3\xA9 \xF0\x9F\x8E\x89\""},  // non-ASCII raw
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
        {"a\xFF" "b", "\"a" + fffd + "b\""},
        {"\xC3", "\"" + fffd + "\""},
        {"\xE2\x82/\xF0\x9F", "\"" + fffd + "\\/" + fffd + "\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json::write(Value(c.input)), c.expected) << c.input;
}

TEST(JsonWrite, RepairsInvalidKeysAndKeepsThemSorted) {
    // "\xFF" sorts after U+1F600 as bytes, but its repair U+FFFD sorts before it.
    Value v = {{"\xFF", 1}, {"\xF0\x9F\x98\x80", 2}, {"a/", 3}};
    EXPECT_EQ(json::write(v), "{\"a\\/\":3,\"" + fffd + "\":1,\"\xF0\x9F\x98\x80\":2}");
    // Two keys that repair alike give one member, never a duplicate key.
    const std::string written = json::write(Value{{"\xFE", 1}, {"\xFF", 2}});
    EXPECT_EQ(written, "{\"" + fffd + "\":1}");
    EXPECT_TRUE(json::parse(written).has_value());
}

TEST(JsonWrite, WritesIntegersExactly) {
    EXPECT_EQ(json::write(Value(0)), "0");
    EXPECT_EQ(json::write(Value(-1)), "-1");
    EXPECT_EQ(json::write(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(json::write(Value(std::numeric_limits<std::int64_t>::max())), "9223372036854775807");
    EXPECT_EQ(json::write(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
}

TEST(JsonWrite, WritesDoublesShortAndRoundTrip) {
    struct Case {
        double value;
        std::string expected;
    };
    const Case cases[] = {
        {0.1, "0.1"},
        {12.5, "12.5"},
        {-3.25, "-3.25"},
        {1.0, "1"},
        {-0.0, "-0"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {std::nan(""), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
        {-std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::write(Value(c.value)), c.expected) << c.value;

    for (double d : {0.1 + 0.2, 1.0 / 3.0, 123456.789, 2.2250738585072014e-308, 1.7976931348623157e308}) {
        const auto back = json::parse(json::write(Value(d)));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->get<double>(), d);
    }
}

TEST(JsonWrite, WriteToAppends) {
    std::string out = "x";
    json::writeTo(out, Value{{"k", "v"}});
    json::writeTo(out, Value::array({1, "a"}));
    EXPECT_EQ(out, R"(x{"k":"v"}[1,"a"])");
}

// Past the writer's internal batching: long texts and many small values. Without "/"
// and floats, nlohmann's own compact dump gives the same bytes.
TEST(JsonWrite, LongOutputIsExact) {
    Value v = Value::array();
    for (int i = 0; i < 3000; ++i) v.push_back({{"i", i}, {"s", "item \"" + std::to_string(i) + "\"\n\xC3\xA9"}});
    v.push_back(std::string(10000, 'x'));
    v.push_back(std::string(4095, 'y') + "\t");
    const std::string written = json::write(v);
    EXPECT_EQ(written, v.dump());
    std::string appended = "head";
    json::writeTo(appended, v);
    EXPECT_EQ(appended, "head" + written);
}

TEST(JsonWrite, ReadsBackWhatItWrote) {
    Value v = {{"s", "a/b\n\"\xC3\xA9"}, {"n", -5}, {"u", 18446744073709551615ULL}, {"l", {true, "x", 2.5}}};
    const auto back = json::parse(json::write(v));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, v);
}

TEST(JsonParse, RefusesWhatIsNotStrictJSON) {
    const std::string refused[] = {
        "",
        "{",
        "{\"a\":1,}",
        "{\"a\":1} x",
        "{'a':1}",
        "{\"a\":\"\xFF\"}",         // invalid UTF-8 in a string
        "{\"\xC3\":1}",             // ... in a key
        "{\"a\":\"\\ud800\"}",      // lone high surrogate
        "{\"a\":\"\\udc00x\"}",     // lone low surrogate
        "{\"a\":NaN}",
        "[01]",
        "\xEF\xBB\xBF{}x",
        "[1e400]",                  // past the range of a double
    };
    for (const auto& text : refused) EXPECT_FALSE(json::parse(text).has_value()) << text;

    const auto pair = json::parse(R"({"a":"\ud83d\ude00","b":[1,2.5,null]})");
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ((*pair)["a"], "\xF0\x9F\x98\x80");
    EXPECT_TRUE(json::parse("\"bare\"").has_value());
}

TEST(JsonRead, IntegerIsAWholeJSONIntegerThatFitsInt64) {
    struct Case {
        std::string number;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"100", 100},
        {"-1", -1},
        {"0", 0},
        {"-0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"123456789012345678901234567890", std::nullopt},
        {"1.0", std::nullopt},
        {"50.0", std::nullopt},
        {"1e3", std::nullopt},
        {"5E1", std::nullopt},
        {"\"50\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = json::parse("{\"n\":" + c.number + "}");
        ASSERT_TRUE(v.has_value()) << c.number;
        EXPECT_EQ(json::integer(*v, "n"), c.expected) << c.number;
    }
}

TEST(JsonRead, MemberReadsAreStrictAboutType) {
    const auto v = json::parse(R"({"s":"text","b":false,"n":3,"z":null,"e":""})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(json::string(*v, "s"), "text");
    EXPECT_EQ(json::string(*v, "e"), "");
    EXPECT_EQ(json::string(*v, "n"), std::nullopt);
    EXPECT_EQ(json::string(*v, "z"), std::nullopt);
    EXPECT_EQ(json::string(*v, "missing"), std::nullopt);
    EXPECT_EQ(json::boolean(*v, "b"), false);
    EXPECT_EQ(json::boolean(*v, "n"), std::nullopt);
    EXPECT_EQ(json::boolean(*v, "s"), std::nullopt);
    EXPECT_EQ(json::integer(*v, "b"), std::nullopt);
    EXPECT_EQ(json::string(*v, "S"), std::nullopt);  // keys match exactly

    EXPECT_TRUE(json::isAbsent(*v, "missing"));
    EXPECT_TRUE(json::isAbsent(*v, "z"));
    EXPECT_FALSE(json::isAbsent(*v, "b"));
    EXPECT_FALSE(json::isAbsent(*v, "e"));

    // Reads of something that is not an object find nothing.
    const Value list = Value::array({1, 2});
    EXPECT_EQ(json::integer(list, "0"), std::nullopt);
    EXPECT_TRUE(json::isAbsent(Value("text"), "s"));
}

}  // namespace
}  // namespace panelwick
