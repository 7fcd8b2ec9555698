/*
 * Checks a YAML reader through its public calls: parse turns text into a Document, Value::root
 * opens it, and Mapping, Sequence and Value reads walk down while collecting the key path that
 * error messages print. Most tests are tables of YAML text with the expected value or the exact
 * message, run through two shared helpers, one that turns a thrown DecodingError into its text and
 * one that wraps a one-key document. Refusals at parse time are kept apart from mismatches that
 * appear when a value is read. The later tests cover aliases, merge keys, the nesting bound and
 * the limit on how much data aliases may expand to.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/config/Yaml.hpp"

namespace panelwick::yaml {
namespace {

// Parse failures share this one message, whatever the cause, so the tests that use it show that a
// text is refused but not why.
constexpr const char* kInvalid = "The given data was not valid YAML. (at the top level)";

// The message a read throws, or "" when it throws nothing.
std::string failureOf(const std::function<void()>& read) {
    // Another exception type is not caught here, so it leaves the helper and fails the calling
    // test instead of being compared as a message.
    try {
        read();
    } catch (const DecodingError& error) {
        // Checked on each caught error, so every test that uses this helper also confirms that
        // what() and describe() agree.
        EXPECT_EQ(std::string(error.what()), describe(error));
        return error.what();
    }
    return "";
}

// The root mapping's value of "v" in a one-key document.
struct Probe {
    // Parsing happens in the constructor, so a text that parse refuses throws before any read.
    // Tests of parse failures therefore call parse directly inside failureOf.
    explicit Probe(const std::string& text) : document(parse(text)) {}
    // Each call walks down from the root again, so repeated reads in one test start from a fresh
    // Value over the same stored document.
    Value v() const { return Value::root(document).mapping().required("v"); }
    Document document;
};

// The kind of error picks the sentence. Mismatches and null values put the path in front, a
// missing key names the key and then its container, and corrupted data appends the path in
// parentheses. An empty path is worded as "the top level".
TEST(YamlDescribe, WordsEachKindWithItsPath) {
    const KeyPath serverPort{std::string("server"), std::string("port")};
    const KeyPath pinned0{std::string("pinned"), std::size_t{0}};
    struct Case {
        DecodingError error;
        std::string message;
    };
    const std::vector<Case> cases{
        {DecodingError::typeMismatch(serverPort, "Int", "Scalar"),
         "Wrong kind of value at server.port: Expected to decode Int but found Scalar instead."},
        {DecodingError(DecodingError::Kind::valueNotFound, pinned0, "Expected Scalar value but found null instead."),
         "Wrong kind of value at pinned.[0]: Expected Scalar value but found null instead."},
        {DecodingError::keyNotFound(pinned0, "id"), "'id' is missing at pinned.[0]."},
        {DecodingError::keyNotFound({}, "server"), "'server' is missing at the top level."},
        {DecodingError::invalidYAML(), kInvalid},
        {DecodingError::dataCorrupted({std::string("apps"), std::string("folders"), std::size_t{12}}, "Unknown."),
         "Unknown. (at apps.folders.[12])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.error), c.message);
        EXPECT_EQ(std::string(c.error.what()), c.message);
    }
    // Keys are joined with dots and indexes are put in brackets, with no escaping. The key "a.b"
    // therefore prints just like the two keys a and b, and path text cannot be split back into its
    // parts.
    EXPECT_EQ(pathText({std::size_t{3}, std::string("a.b")}), "[3].a.b");
}

TEST(YamlParse, RefusesInvalidText) {
    // The row with a NUL passes its length, 7, because a string built from the bare literal would
    // stop at the NUL and become the valid text "a: b". In the UTF-8 row the quoted \xff is a YAML
    // escape made of ordinary characters, while the byte after the line break is a raw 0xFF, which
    // UTF-8 never uses.
    const std::vector<std::string> invalid{
        "a: [1, 2",                        // syntax error
        "a: 1\n b: 2\n",                   // bad indentation
        "a: 1\n---\nb: 2\n",               // second document
        "--- 1\n--- 2\n",                  // second document, both scalars
        "a: *missing\n",                   // undefined alias
        "a: &x [1, *x]\n",                 // alias inside its own anchored node
        "a: 1\na: 2\n",                    // a key twice
        "a: 1\n'a': 2\n",                  // the same key in another style
        "m:\n  x: 1\n  y: 2\n  x: 3\n",    // a key twice in a nested mapping
        "<<: {a: 1}\n<<: {b: 2}\n",        // the merge key twice
        "<<: 1\n",                         // a merge of a scalar
        "<<: [{a: 1}, 2]\n",               // a merge list holding a scalar
        "<<: [[{a: 1}]]\n",                // a merge list holding a list
        "m:\n  <<:\n  a: 1\n",              // a merge of nothing
        "s: &s text\nm:\n  <<: *s\n",       // a merge of an aliased scalar
        "a: \"\\xff\"\n\xff\n",            // not UTF-8
        std::string("a: b\0c\n", 7),       // NUL is no YAML character
        "a: \"unterminated\n",
        "\ta: 1\n",                        // tab indentation
    };
    for (const auto& text : invalid) {
        // Nothing is read here, so duplicate keys, undefined aliases and merges of a non-mapping
        // must be found by parse itself, not later when the value is asked for.
        EXPECT_EQ(failureOf([&] { parse(text); }), kInvalid) << text;
    }
}

TEST(YamlParse, AcceptsOneDocumentWithMarkers) {
    // The start marker, the end marker, a directive and comments may surround the content without
    // adding a second document or changing the value read.
    for (const std::string text : {"---\nv: 1\n", "---\nv: 1\n...\n", "%YAML 1.1\n---\nv: 1\n", "# c\nv: 1 # c\n"}) {
        EXPECT_EQ(Probe(text).v().integer(), 1) << text;
    }
}

TEST(YamlParse, NoDocumentIsOneEmptyPlainScalar) {
    for (const std::string text : {"", "\n\n", "# only a comment\n", "  # indented\n# two\n", "---\n"}) {
        const Document document = parse(text);
        const Value root = Value::root(document);
        // The reads below need a scalar root, so this ends the test at the first text that gives
        // anything else.
        ASSERT_TRUE(root.isScalar()) << text;
        EXPECT_EQ(document.style(root.node()), ScalarStyle::plain);
        EXPECT_TRUE(root.isNull());
        EXPECT_EQ(root.text(), "");
        // An empty document is accepted by parse and fails only when a mapping is asked of it,
        // which gives a mismatch at the top level and not the invalid-YAML message.
        EXPECT_EQ(failureOf([&] { root.mapping(); }),
                  "Wrong kind of value at the top level: Expected to decode Mapping but found Node instead.")
            << text;
    }
}

// The wording depends on what was asked for. A failed mapping or sequence read says "Node"
// whatever it found, while a scalar read names the shape it met. A typed read first requires a
// scalar, so boolean() on {a: 1} expects "Scalar", and "Bool" is named only once a scalar is there
// but its text does not fit.
TEST(YamlRead, ShapeMismatchesNameWantedAndFound) {
    struct Case {
        std::string value;  // written after "v: "
        std::function<void(const Value&)> read;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"1", [](const Value& v) { v.mapping(); }, "Expected to decode Mapping but found Node instead."},
        {"[1]", [](const Value& v) { v.mapping(); }, "Expected to decode Mapping but found Node instead."},
        {"", [](const Value& v) { v.mapping(); }, "Expected to decode Mapping but found Node instead."},
        {"{a: 1}", [](const Value& v) { v.sequence(); }, "Expected to decode Sequence but found Node instead."},
        {"x", [](const Value& v) { v.sequence(); }, "Expected to decode Sequence but found Node instead."},
        {"{a: 1}", [](const Value& v) { v.text(); }, "Expected to decode Scalar but found Mapping instead."},
        {"[a]", [](const Value& v) { v.text(); }, "Expected to decode Scalar but found Sequence instead."},
        {"{a: 1}", [](const Value& v) { v.boolean(); }, "Expected to decode Scalar but found Mapping instead."},
        {"[1]", [](const Value& v) { v.integer(); }, "Expected to decode Scalar but found Sequence instead."},
        {"maybe", [](const Value& v) { v.boolean(); }, "Expected to decode Bool but found Scalar instead."},
        {"ten", [](const Value& v) { v.integer(); }, "Expected to decode Int but found Scalar instead."},
    };
    for (const auto& c : cases) {
        const Probe probe("v: " + c.value + "\n");
        EXPECT_EQ(failureOf([&] { c.read(probe.v()); }), "Wrong kind of value at v: " + c.detail) << c.value;
    }
}

// A boolean must be a plain, untagged scalar that spells true, yes, on, false, no or off in any
// mix of case. Quotes, block styles and tags rule it out, even !!bool, and so do the one-letter
// forms and the digits 1 and 0.
TEST(YamlRead, Booleans) {
    struct Case {
        std::string value;
        std::optional<bool> expected;  // none: a type mismatch
    };
    const std::vector<Case> cases{
        {"true", true},      {"True", true},   {"TRUE", true},  {"yes", true},   {"YES", true},
        {"yEs", true},       {"on", true},     {"On", true},    {"false", false}, {"FALSE", false},
        {"no", false},       {"No", false},    {"off", false},  {"OFF", false},
        {"'yes'", {}},       {"\"true\"", {}}, {"|\n  yes", {}}, {">\n  no", {}},  {"!!str yes", {}},
        {"!!bool yes", {}},  {"y", {}},        {"n", {}},       {"1", {}},       {"0", {}},
        {"", {}},            {"~", {}},        {"truee", {}},   {"yes please", {}},
    };
    for (const auto& c : cases) {
        const Probe probe("v: " + c.value + "\n");
        // This asks whether a result is expected, not whether it is true. Rows that expect false
        // also take this branch.
        if (c.expected) {
            EXPECT_EQ(probe.v().boolean(), *c.expected) << c.value;
            EXPECT_EQ(probe.v().booleanIfAny(), c.expected) << c.value;
        } else {
            EXPECT_EQ(failureOf([&] { probe.v().boolean(); }),
                      "Wrong kind of value at v: Expected to decode Bool but found Scalar instead.")
                << c.value;
            // For a scalar that is no boolean, booleanIfAny gives nothing where boolean throws, so
            // a caller can try another reading without catching an error.
            EXPECT_EQ(probe.v().booleanIfAny(), std::nullopt) << c.value;
        }
    }
}

// The sign comes first, then a prefix picks the base: 0x, 0b, 0o, or a bare leading 0 for octal.
// Underscores are dropped, but at least one digit must remain, so "_8_4_4_3_" is 8443 while "_"
// and "0x" are refused. Prefix letters are lower-case only, though hex digits may be either case.
TEST(YamlRead, Integers) {
    // The limits are not symmetric: 0x8000000000000000 is refused while -0x8000000000000000 is the
    // minimum. The sign must therefore take part in the range check, since that magnitude does not
    // fit a positive int64.
    constexpr std::int64_t max = INT64_MAX;
    constexpr std::int64_t min = INT64_MIN;
    struct Case {
        std::string value;
        std::optional<std::int64_t> expected;  // none: a type mismatch
    };
    // In base 60, 190:20:30 is 190*3600 + 20*60 + 30 = 685230. The first group may be large, but
    // later ones stay below 60 and have at most two digits. At the limit, 153722867280912930*60 +
    // 7 is exactly the maximum. The row 5124095576030431:0:0:0 reaches 18446744073709551600 after
    // two steps, which still fits an unsigned 64-bit number, and overflows on the third, so
    // overflow has to be checked at each step.
    const std::vector<Case> cases{
        // base 10, signs, underscores
        {"8443", 8443}, {"+8443", 8443}, {"-8443", -8443}, {"8_443", 8443}, {"_8_4_4_3_", 8443},
        {"0", 0}, {"0_", 0}, {"-0", 0}, {"+0", 0}, {"00", 0},
        {"9223372036854775807", max}, {"-9223372036854775808", min},
        {"9223372036854775808", {}}, {"-9223372036854775809", {}}, {"99999999999999999999", {}},
        {"18446744073709551616", {}}, {"184467440737095516150", {}},
        // prefixes, in their order
        {"0x20FB", 8443}, {"0x20fb", 8443}, {"-0x20FB", -8443}, {"0x_20_FB", 8443},
        {"0x7FFFFFFFFFFFFFFF", max}, {"-0x8000000000000000", min},
        {"0x8000000000000000", {}}, {"0xFFFFFFFFFFFFFFFF", {}}, {"0x10000000000000000", {}},
        {"0x", {}}, {"0xG", {}}, {"0X20FB", {}},
        {"0b101", 5}, {"-0b101", -5}, {"0b", {}}, {"0b102", {}},
        {"0o17", 15}, {"+0o17", 15}, {"0o", {}}, {"0o8", {}},
        {"010", 8}, {"-010", -8}, {"017", 15}, {"08443", {}}, {"09", {}},
        {"0777777777777777777777", max}, {"01000000000000000000000", {}},
        // base 60
        {"1:30", 90}, {"-1:30", -90}, {"+1:30", 90}, {"190:20:30", 685230}, {"1:0", 60}, {"1:05", 65},
        {"1_0:3_0", 630},
        {"1:_", {}}, {":30", {}}, {"1::30", {}}, {"1:60", {}}, {"1:99", {}}, {"1:005", {}}, {"1:3a", {}},
        {"0:30", {}},  // a leading 0 makes it octal, and ":" is no octal digit
        {"153722867280912930:7", max}, {"-153722867280912930:8", min},
        {"153722867280912930:8", {}}, {"999999999999999999999:1", {}}, {"5124095576030431:0:0:0", {}},
        // not integers at all
        {"", {}}, {"~", {}}, {"-_", {}}, {"+", {}}, {"_", {}}, {"1.0", {}}, {"1e3", {}}, {"8443a", {}},
        {"--1", {}}, {"+-1", {}}, {"1 2", {}}, {"\"8443\"", {}}, {"'8443'", {}}, {"|\n  8443", {}},
        {">\n  8443", {}}, {"true", {}}, {"0x20FB.0", {}},
    };
    for (const auto& c : cases) {
        const Probe probe("v: " + c.value + "\n");
        if (c.expected) {
            // The comparison sits inside failureOf so that an unexpected throw shows up as a
            // message for this one value and the remaining rows still run.
            EXPECT_EQ(failureOf([&] { EXPECT_EQ(probe.v().integer(), *c.expected) << c.value; }), "") << c.value;
        } else {
            EXPECT_EQ(failureOf([&] { probe.v().integer(); }),
                      "Wrong kind of value at v: Expected to decode Int but found Scalar instead.")
                << c.value;
        }
    }
}

// text() accepts a scalar of any style and does not interpret it: yes, 0x20FB and ~ come back as
// their own characters. Only YAML's own rules apply, such as '' for one quote in single quotes,
// escapes in double quotes and line folding after >.
TEST(YamlRead, TextsAreAnyScalarAsWritten) {
    struct Case {
        std::string value;
        std::string expected;
        ScalarStyle style;
    };
    const std::vector<Case> cases{
        {"yes", "yes", ScalarStyle::plain},
        {"8443", "8443", ScalarStyle::plain},
        {"0x20FB", "0x20FB", ScalarStyle::plain},
        {"~", "~", ScalarStyle::plain},
        {"", "", ScalarStyle::plain},
        {"  Padded text  ", "Padded text", ScalarStyle::plain},  // YAML drops a plain scalar's ends
        {"'  kept  '", "  kept  ", ScalarStyle::singleQuoted},
        {"'it''s'", "it's", ScalarStyle::singleQuoted},
        {"\"tab\\there \\u00e9\"", "tab\there \xc3\xa9", ScalarStyle::doubleQuoted},
        {"\"null\"", "null", ScalarStyle::doubleQuoted},
        {"|\n  line one\n  line two\n", "line one\nline two\n", ScalarStyle::literal},
        {">\n  folded\n  text\n", "folded text\n", ScalarStyle::folded},
        {"!!str 12", "12", ScalarStyle::plain},
        {"Caf\xc3\xa9 \xf0\x9f\x8e\xb5", "Caf\xc3\xa9 \xf0\x9f\x8e\xb5", ScalarStyle::plain},
    };
    for (const auto& c : cases) {
        // The block rows already end in a line break and get a second one here. The expected texts
        // keep a single break, as YAML's default chomping does.
        const Probe probe("v: " + c.value + "\n");
        EXPECT_EQ(probe.v().text(), c.expected) << c.value;
        EXPECT_EQ(probe.document.style(probe.v().node()), c.style) << c.value;
    }
    // A tag changes neither the text nor the style, as the !!str 12 row shows, so tagged() is what
    // reveals it. Typed and null reads depend on that difference: !!str yes is no boolean and
    // !!str ~ is not null.
    EXPECT_TRUE(Probe("v: !!str 12\n").document.tagged(Probe("v: !!str 12\n").v().node()));
}

TEST(YamlRead, OptionalReadsTreatNullFormsAsAbsent) {
    struct Case {
        std::string text;
        bool absent;
    };
    // Null is a plain, untagged scalar that is empty or spelled ~, null, Null or NULL. Other
    // capitals such as nULL, quoted forms and tagged forms, !!null included, count as present
    // values. The last two rows are absent for another reason: their keys, V and one with a
    // leading space, do not match v.
    const std::vector<Case> cases{
        {"other: 1\n", true},  {"v:\n", true},         {"v: ~\n", true},      {"v: null\n", true},
        {"v: Null\n", true},   {"v: NULL\n", true},    {"v: ''\n", false},    {"v: \"\"\n", false},
        {"v: 'null'\n", false}, {"v: \"~\"\n", false}, {"v: nULL\n", false},  {"v: nil\n", false},
        {"v: !!str ~\n", false}, {"v: !!null ~\n", false}, {"v: 0\n", false}, {"v: false\n", false},
        {"v: {}\n", false},    {"v: []\n", false},     {"V: 1\n", true},      {"' v': 1\n", true},
    };
    for (const auto& c : cases) {
        const Document document = parse(c.text);
        const Mapping top = Value::root(document).mapping();
        EXPECT_EQ(!top.optional("v").has_value(), c.absent) << c.text;
    }
    const Document texts = parse("a: 'null'\nb: ~\nc: \"\"\n");
    const Mapping top = Value::root(texts).mapping();
    EXPECT_EQ(top.optionalText("a"), "null");
    EXPECT_EQ(top.optionalText("b"), std::nullopt);
    EXPECT_EQ(top.optionalText("c"), "");
    // Null is tested before the type. Otherwise ~ would be reported as a wrong kind of value,
    // since it is neither an integer nor a boolean.
    EXPECT_EQ(top.optionalInt("b"), std::nullopt);
    EXPECT_EQ(top.optionalBool("b"), std::nullopt);
}

TEST(YamlRead, PresenceRequiredAndTypedReads) {
    const Document document = parse(
        "flag:\n"
        "port: 8443\n"
        "name: Quillaby\n"
        "on: yes\n"
        "server:\n"
        "  local_port: 0x20FA\n");
    const Mapping top = Value::root(document).mapping();

    // Read by presence: an empty value is present.
    EXPECT_TRUE(top.contains("flag"));
    // A key with nothing after it is found by present() but not by optional(), which treats null
    // as absent. Code that uses a bare key as a switch must therefore ask by presence.
    EXPECT_TRUE(top.present("flag").has_value());
    EXPECT_FALSE(top.optional("flag").has_value());
    EXPECT_FALSE(top.contains("missing"));
    EXPECT_FALSE(top.contains("Port"));  // keys are case-sensitive

    EXPECT_EQ(top.requiredInt("port"), 8443);
    EXPECT_EQ(top.optionalInt("port"), 8443);
    EXPECT_EQ(top.requiredText("name"), "Quillaby");
    // The key is the text "on", although the same word would read as a boolean in value position.
    // Keys are looked up as written.
    EXPECT_EQ(top.optionalBool("on"), true);
    EXPECT_EQ(top.requiredBool("on"), true);
    EXPECT_EQ(top.optionalBool("flag"), std::nullopt);
    // 0x20FA is 8442, so a number in a nested mapping goes through the same integer rules as one
    // at the top.
    EXPECT_EQ(top.required("server").mapping().requiredInt("local_port"), 8442);
    EXPECT_EQ(top.requiredText("flag"), "");  // a required read takes the value as it stands

    EXPECT_EQ(failureOf([&] { top.required("id"); }), "'id' is missing at the top level.");
    EXPECT_EQ(failureOf([&] { top.required("server").mapping().required("port"); }), "'port' is missing at server.");
    // Optional covers a missing or null value, not a wrong one. Text that is no integer still
    // throws instead of being passed over as absent.
    EXPECT_EQ(failureOf([&] { top.optionalInt("name"); }),
              "Wrong kind of value at name: Expected to decode Int but found Scalar instead.");
    EXPECT_EQ(failureOf([&] { top.required("flag").mapping(); }),
              "Wrong kind of value at flag: Expected to decode Mapping but found Node instead.");
    // fail() lets a caller refuse a well-formed value for its own reasons. It throws with the
    // given text and adds the path the value was read from.
    EXPECT_EQ(failureOf([&] { top.required("name").fail("Unknown name 'Quillaby'."); }),
              "Unknown name 'Quillaby'. (at name)");
}

TEST(YamlRead, SequencesGiveIndexPaths) {
    const Document document = parse(
        "pinned:\n"
        "  - id: one\n"
        "    label: One\n"
        "  - id: two\n"
        "    action: {type: app}\n"
        "launcher: [Notes, [x]]\n");
    const Mapping top = Value::root(document).mapping();
    const Sequence pinned = top.required("pinned").sequence();
    ASSERT_EQ(pinned.size(), 2u);
    std::vector<std::string> ids;
    for (const Value& entry : pinned) ids.push_back(entry.mapping().requiredText("id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"one", "two"}));

    // The first entry has a label and reads cleanly, so the error must come from the second one,
    // whose zero-based index is 1.
    EXPECT_EQ(failureOf([&] {
                  for (const Value& entry : pinned) entry.mapping().requiredText("label");
              }),
              "'label' is missing at pinned.[1].");
    // Steps through indexes and keys add up in one path, so the message leads to the exact place
    // even inside a flow mapping within a list.
    EXPECT_EQ(failureOf([&] { pinned[1].mapping().required("action").mapping().required("bundle"); }),
              "'bundle' is missing at pinned.[1].action.");
    EXPECT_EQ(failureOf([&] { pinned[1].mapping().required("action").mapping().required("type").fail("No."); }),
              "No. (at pinned.[1].action.type)");
    EXPECT_EQ(failureOf([&] {
                  for (const Value& entry : top.required("launcher").sequence()) entry.text();
              }),
              "Wrong kind of value at launcher.[1]: Expected to decode Scalar but found Sequence instead.");
    // The Document is a temporary that lives until the end of the full expression, so the whole
    // chain of reads must stay in this one statement.
    EXPECT_EQ(Value::root(parse("v: []\n")).mapping().required("v").sequence().size(), 0u);
}

// An alias takes the anchor as defined at that point in the text. The block entry's *port comes
// before the second &port and stays 8443, while later and the alias used as a key see 9000, which
// makes that key the text "9000".
TEST(YamlAliases, ReferToTheAnchoredNode) {
    const Document document = parse(
        "base: &port 8443\n"
        "list: &names [Notes, Mail]\n"
        "block: &server {port: *port, local_port: 8442}\n"
        "copy: *server\n"
        "names: *names\n"
        "again: &port 9000\n"  // an anchor may be defined again; later aliases see the new node
        "later: *port\n"
        "*port : keyed by alias\n");
    const Mapping top = Value::root(document).mapping();
    const Mapping copy = top.required("copy").mapping();
    EXPECT_EQ(copy.requiredInt("port"), 8443);
    EXPECT_EQ(copy.requiredInt("local_port"), 8442);
    // The path names the place where the alias was written, not the anchored block, so errors
    // point to the entry the user would look at.
    EXPECT_EQ(copy.path(), (KeyPath{std::string("copy")}));
    EXPECT_EQ(top.required("copy").node(), top.required("block").node());  // shared, not copied
    EXPECT_EQ(top.required("names").sequence()[1].text(), "Mail");
    EXPECT_EQ(top.requiredInt("later"), 9000);
    EXPECT_EQ(top.requiredText("9000"), "keyed by alias");
    EXPECT_EQ(failureOf([&] { copy.required("id"); }), "'id' is missing at copy.");
}

// Merged keys fill gaps and never replace what a mapping states itself. In list, port is 10
// because other comes before defaults, local_port is 2 because only defaults has it, and colour
// comes from third. In nested, the name inner wins over the one third brings in one merge deeper.
TEST(YamlMerge, MergeKeysFollowTheMergeType) {
    const Document document = parse(
        "defaults: &defaults {port: 1, local_port: 2, extra: 3}\n"
        "other: &other {port: 10, name: other}\n"
        "third: &third {name: third, colour: red}\n"
        "single:\n"
        "  <<: *defaults\n"
        "  port: 5\n"                      // explicit beats merged
        "before:\n"
        "  port: 5\n"                      // wherever it is written
        "  <<: *defaults\n"
        "list:\n"
        "  <<: [*other, *defaults, *third]\n"  // earlier in the list beats later
        "nested:\n"
        "  <<: {<<: *third, name: inner}\n"    // a merged mapping's own merges count
        "  id: n\n"
        "quoted:\n"
        "  '<<': *defaults\n"              // a quoted << is an ordinary key
        "empty:\n"
        "  <<: []\n"
        "sources: &sources [*third, *other]\n"
        "aliasedList:\n"
        "  <<: *sources\n");
    const Mapping top = Value::root(document).mapping();
    struct Case {
        std::string mapping;
        std::string key;
        std::optional<std::string> expected;
    };
    // An empty expected value means the key must not be found. Asking single for << finds nothing
    // because a merge key is consumed by the merge, while the quoted one remains an ordinary entry
    // and merges nothing, so port is missing there.
    const std::vector<Case> cases{
        {"single", "port", "5"},        {"single", "local_port", "2"}, {"single", "extra", "3"},
        {"single", "<<", {}},           {"before", "port", "5"},       {"before", "extra", "3"},
        {"list", "port", "10"},         {"list", "name", "other"},     {"list", "local_port", "2"},
        {"list", "colour", "red"},      {"list", "missing", {}},       {"nested", "name", "inner"},
        {"nested", "colour", "red"},    {"nested", "id", "n"},         {"quoted", "port", {}},
        {"quoted", "<<", "<<"},         {"empty", "port", {}},         {"defaults", "port", "1"},
        {"aliasedList", "name", "third"}, {"aliasedList", "port", "10"},
    };
    for (const auto& c : cases) {
        const Mapping m = top.required(c.mapping).mapping();
        const std::optional<Value> value = m.present(c.key);
        if (!c.expected) {
            EXPECT_FALSE(value.has_value()) << c.mapping << "." << c.key;
        } else if (c.key == "<<") {
            // The value of the quoted key is a mapping and has no text to compare, so the "<<" in
            // its row is only a marker and the kind is checked instead.
            EXPECT_TRUE(value && value->kind() == NodeKind::mapping) << c.mapping;
        } else {
            ASSERT_TRUE(value.has_value()) << c.mapping << "." << c.key;
            EXPECT_EQ(value->text(), *c.expected) << c.mapping << "." << c.key;
            // A merged value's path is where it was asked for.
            EXPECT_EQ(pathText(value->path()), c.mapping + "." + c.key);
        }
    }
}

TEST(YamlMerge, SharedSourcesInDeepChainsAreAnsweredWithoutRecursion) {
    // Each level merges the one before it twice: a diamond chain many thousands deep.
    std::string text = "l0: &l0 {deep: bottom}\n";
    // A lookup that called itself once per level would go 20000 calls deep, and one that followed
    // both references at each level would double its work every time. Sources already visited must
    // therefore be remembered.
    constexpr int levels = 20000;
    for (int i = 1; i <= levels; ++i) {
        // For i = 1 this writes "l1: &l1 {<<: [*l0, *l0], k1: 1}".
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " {<<: [*l" + std::to_string(i - 1) + ", *l" +
                std::to_string(i - 1) + "], k" + std::to_string(i) + ": " + std::to_string(i) + "}\n";
    }
    text += "top:\n  <<: *l" + std::to_string(levels) + "\n";
    const Document document = parse(text);
    const Mapping top = Value::root(document).mapping().required("top").mapping();
    // The key deep exists only in l0, so finding it means passing through the whole chain. The
    // last check is the harder case, as a missing key is certain only once every source has been
    // looked at.
    EXPECT_EQ(top.requiredText("deep"), "bottom");
    EXPECT_EQ(top.requiredInt("k1"), 1);
    EXPECT_EQ(top.requiredInt("k" + std::to_string(levels)), levels);
    EXPECT_FALSE(top.contains("nowhere"));
}

TEST(YamlParse, NestingIsBoundedAt32Levels) {
    // lists(2) gives "[[x]]". The scalar inside is not counted as a level, so 32 brackets are
    // still accepted.
    const auto lists = [](std::size_t depth) {
        return std::string(depth, '[') + "x" + std::string(depth, ']') + "\n";
    };
    // maps(2) gives "k:" and, two spaces further in, another "k:". The innermost key has a null
    // value, so depth is the number of nested mappings.
    const auto maps = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += std::string(2 * i, ' ') + "k:\n";
        return text;
    };
    EXPECT_EQ(Value::root(parse(lists(32))).sequence().size(), 1u);
    EXPECT_EQ(Value::root(parse(maps(32))).mapping().required("k").kind(), NodeKind::mapping);
    // One level over the limit is refused in both styles. The two huge texts would exhaust the
    // stack of a parser that recursed without a bound, so the limit must apply while the nesting
    // is still being opened.
    for (const std::string& text : {lists(33), maps(33), lists(500000), "v: " + std::string(100000, '{')}) {
        EXPECT_EQ(failureOf([&] { parse(text); }), kInvalid) << text.substr(0, 40);
    }
}

TEST(YamlAliases, AliasBombsCostNothingUntilReadAndAreMetered) {
    // Nine levels of ten aliases each would be a billion leaves if copied.
    std::string bomb = "a0: &a0 [lol]\n";
    for (int i = 1; i <= 9; ++i) {
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
        bomb += "]\n";
    }
    const Document document = parse(bomb);
    // From a9, the three indexes lead to a8, a7 and a6, each a list of ten. Walking a few levels
    // touches only those nodes, so neither parsing nor this read may expand the rest.
    const Sequence top = Value::root(document).mapping().required("a9").sequence();
    EXPECT_EQ(top.size(), 10u);
    EXPECT_EQ(top[9].sequence()[9].sequence()[0].sequence().size(), 10u);

    // One long text named thousands of times: reading every copy runs out of allowance.
    const std::string big(100000, 'x');
    // About 140,000 bytes of input stand for 10000 * 100000, a billion bytes, if every copy were
    // read.
    std::string amplified = "s: &s " + big + "\nlauncher: [";
    for (int i = 0; i < 10000; ++i) amplified += (i ? ", *s" : "*s");
    amplified += "]\n";
    const Document heavy = parse(amplified);
    const Sequence launcher = Value::root(heavy).mapping().required("launcher").sequence();
    EXPECT_EQ(launcher[0].text().size(), big.size());  // a few copies are fine
    const std::string message = failureOf([&] {
        for (const Value& entry : launcher) entry.text();
    });
    // Only the start of the message is compared, so the exact entry at which the allowance runs
    // out is left open. The path still has to name an element of launcher.
    EXPECT_TRUE(message.starts_with("The aliases in the given data expand to too much data. (at launcher.[")) << message;
}

TEST(YamlAliases, OrdinaryReuseStaysWithinTheAllowance) {
    // A button block reused by many entries, each read several times.
    std::string text = "action: &a {type: media, command: next}\npinned:\n";
    for (int i = 0; i < 2000; ++i) text += "  - {id: b" + std::to_string(i) + ", label: Button, action: *a}\n";
    const Document document = parse(text);
    // The three passes read from the same Document, so whatever the aliases are charged adds up
    // across them. The shared texts media and next alone come to 2000 * 3 * 9 = 54000 characters,
    // and that must not be refused.
    for (int pass = 0; pass < 3; ++pass) {
        for (const Value& entry : Value::root(document).mapping().required("pinned").sequence()) {
            const Mapping button = entry.mapping();
            button.requiredText("id");
            button.requiredText("label");
            button.optionalText("icon");
            const Mapping action = button.required("action").mapping();
            EXPECT_EQ(action.requiredText("type"), "media");
            EXPECT_EQ(action.requiredText("command"), "next");
        }
    }
}

}  // namespace
}  // namespace panelwick::yaml
