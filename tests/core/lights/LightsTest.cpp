/*
 * Pins down how a light's state is bounded, changed and described, and how the text exchanged with
 * a light is written and read. Numbers out of range are pulled to the nearest limit, whether they
 * come from the constructor, a change or an answer. Answers of the wrong shape or size are refused
 * as a whole with nullopt instead of being repaired. The remaining tests cover the checks on
 * names, ids and network addresses, and one sends a written body back through the reader to show
 * that both agree on the format.
 */
#include <gtest/gtest.h>

#include "core/lights/Lights.hpp"

namespace panelwick {

TEST(LightState, ConstructorClampsIntoTheRanges) {
    // Brightness is held to 1 through 100 and temperature to 143 through 344. The rows sit on both
    // limits and one step outside: 101 becomes 100 and 142 becomes 143, while 1 and 344 stay as
    // they are. Brightness 0 becomes 1, so a light is turned off through its flag and not through
    // its brightness.
    struct Case {
        std::int64_t brightness, temperature, wantBrightness, wantTemperature;
    } cases[] = {
        {0, 1000, 1, 344},
        {100, 143, 100, 143},
        {1, 344, 1, 344},
        {101, 142, 100, 143},
        {-5, -5, 1, 143},
        {50, 200, 50, 200},
    };
    for (const auto& c : cases) {
        LightState state(true, c.brightness, c.temperature);
        EXPECT_EQ(state.brightness, c.wantBrightness) << c.brightness;
        EXPECT_EQ(state.temperature, c.wantTemperature) << c.temperature;
        EXPECT_TRUE(state.on);
    }
}

TEST(LightChange, SummaryWordsInOrder) {
    struct Case {
        // The fields of a change can be absent, which differs from false or zero: an unset on adds
        // no word, while on = false adds "off". The words come in the order on, brightness,
        // temperature.
        LightChange change;
        std::string_view summary;
    } cases[] = {
        {{}, ""},
        {{.on = true}, "on"},
        {{.on = false}, "off"},
        {{.brightness = 40}, "brightness 40"},
        {{.on = false, .temperature = 200}, "off temperature 200"},
        {{.on = false, .brightness = 30}, "off brightness 30"},
        {{.brightness = -5}, "brightness -5"},  // the dashboard's number, not clamped
        {{.on = true, .brightness = 100, .temperature = 344}, "on brightness 100 temperature 344"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.change.summary(), c.summary);
}

TEST(Light, ViewKeepsHostAndPortBack) {
    Light light{.id = "63a743abc831f2cf",
                .name = "Desk",
                .host = "192.168.1.20",
                .port = 9123,
                .state = LightState(true, 40, 200)};
    // The three values of the nested state come out side by side with the id and the name.
    EXPECT_EQ(light.view(), (LightView{.id = "63a743abc831f2cf",
                                       .name = "Desk",
                                       .on = true,
                                       .brightness = 40,
                                       .temperature = 200}));
}

TEST(ElgatoLights, IdIsTheShortDigestOfTheServiceName) {
    // The literal pins the digest and its shortening, so a change to either shows up here even if
    // ids stay consistent with each other.
    EXPECT_EQ(ElgatoLights::id("Elgato Key Light 3F2A"), "63a743abc831f2cf");
    EXPECT_EQ(ElgatoLights::id("Elgato Key Light 3F2A"), ElgatoLights::id("Elgato Key Light 3F2A"));
}

}  // namespace panelwick

namespace panelwick {

TEST(LightState, ApplyingReplacesGivenFieldsThenClamps) {
    // Each row starts from this same constant state, so fields a change leaves out must come back
    // as on, 40 and 200. With brightness -3 and temperature 1000 both limits act at once and give
    // 1 and 344.
    const LightState state(true, 40, 200);
    struct Case {
        LightChange change;
        LightState want;
    } cases[] = {
        {{}, state},
        {{.brightness = 150}, LightState(true, 100, 200)},
        {{.on = false}, LightState(false, 40, 200)},
        {{.brightness = -3, .temperature = 1000}, LightState(true, 1, 344)},
        {{.on = true, .brightness = 55, .temperature = 150}, LightState(true, 55, 150)},
    };
    for (const auto& c : cases) EXPECT_EQ(state.applying(c.change), c.want) << c.change.summary();
}

TEST(ElgatoLights, CleanNameTakesTheFirstLineTrimmedAndCut) {
    const std::string sixty(60, 'x');
    // Empty lines at the start are skipped, but a line holding just blanks counts as the first one
    // and trims to nothing, which gives the fallback "Light". Besides the usual breaks, vertical
    // tab, form feed, U+0085, U+2028 and U+2029 end a line too. The cut at 40 counts user-visible
    // characters, not bytes: 39 letters plus an e with a combining accent make 40, so the accent
    // stays and "zz" goes. A byte that is not valid UTF-8 becomes U+FFFD.
    struct Case {
        std::string in, want;
    } cases[] = {
        {"", "Light"},
        {"Desk", "Desk"},
        {" \t Desk \t", "Desk"},
        {"\n\n  Desk\nSecond", "Desk"},
        {"Desk\r\nShelf", "Desk"},
        {"Desk\x0bShelf", "Desk"},
        {"Desk\x0cShelf", "Desk"},
        {"Desk\xc2\x85Shelf", "Desk"},
        {"Desk\xe2\x80\xa8Shelf", "Desk"},
        {"Desk\xe2\x80\xa9Shelf", "Desk"},
        {" \nDesk", "Light"},  // the first line is blank
        {"\xe2\x80\x83", "Light"},  // an em space alone
        {sixty, std::string(40, 'x')},
        {std::string(39, 'a') + "e\xcc\x81" + "zz", std::string(39, 'a') + "e\xcc\x81"},  // a cluster stays whole
        {"Desk\xff", "Desk\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(ElgatoLights::cleanName(c.in), c.want) << c.in;
}

TEST(ElgatoLights, MayUseOnlyAddressesInsideATrustedSubnet) {
    const std::vector<ElgatoLights::Subnet> home{{"192.168.1.5", "255.255.255.0"}};
    // The host and a subnet's address must agree under that subnet's mask, and one matching subnet
    // is enough. An entry that cannot be read is passed over without spoiling the later ones. An
    // all-zero mask would match any host, so it is refused. Ports run from 1 to 65535, and a host
    // that is IPv6 or carries a zone suffix is turned down. Under the mask with gaps the second
    // octet is ignored, so 9 against 0 passes, while 2 against 1 in the third fails.
    struct Case {
        std::string host;
        std::int64_t port;
        std::vector<ElgatoLights::Subnet> trusted;
        bool want;
    } cases[] = {
        {"192.168.1.20", 9123, home, true},
        {"192.168.1.20", 0, home, false},
        {"192.168.1.20", 65535, home, true},
        {"192.168.1.20", 65536, home, false},
        {"192.168.2.20", 9123, home, false},
        {"192.168.1.20", 9123, {{"192.168.1.5", "0.0.0.0"}}, false},
        {"fe80::1", 9123, home, false},
        {"192.168.1.20%en0", 9123, home, false},
        {"192.168.1.20", 9123, {}, false},
        {"192.168.1.20", 9123, {{"bad", "255.255.255.0"}, {"10.0.0.1", "255.0.0.0"}, home[0]}, true},
        // Any mask bit pattern: only the bits it sets must agree.
        {"10.9.1.20", 9123, {{"10.0.1.0", "255.0.255.0"}}, true},
        {"10.9.2.20", 9123, {{"10.0.1.0", "255.0.255.0"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ElgatoLights::mayUse(c.host, c.port, c.trusted), c.want) << c.host << ":" << c.port;
}

TEST(ElgatoLights, ParseReadsTheFirstLight) {
    const std::string valid = R"({"numberOfLights":1,"lights":[{"on":1,"brightness":40,"temperature":200}]})";
    std::string padded = valid;
    // Blanks go in before the closing brace, where JSON allows them, so the text stays valid and
    // its length is the sole reason for refusal. This one is 4097 bytes, one over the limit; the
    // next is exactly 4096 and must still be read.
    padded.insert(padded.size() - 1, std::string(4097 - valid.size(), ' '));
    std::string fits = valid;
    fits.insert(fits.size() - 1, std::string(4096 - valid.size(), ' '));
    // on and brightness are required integers: true, "10" and 1.5 are all refused. Any nonzero on
    // counts as on, as the row with 2 shows. The temperature may be missing or null and then reads
    // as 213, but a string there refuses the answer. Unknown fields are ignored.
    struct Case {
        std::string answer;
        std::optional<LightState> want;
    } cases[] = {
        {valid, LightState(true, 40, 200)},
        {R"({"lights":[{"on":1,"brightness":0}]})", LightState(true, 1, 213)},
        {R"({"lights":[{"on":2,"brightness":500,"temperature":null}]})", LightState(true, 100, 213)},
        {R"({"lights":[{"on":0,"brightness":30,"temperature":100}]})", LightState(false, 30, 143)},
        {R"({"lights":[{"on":0,"brightness":30,"temperature":9000,"extra":"x"}],"more":[]})", LightState(false, 30, 344)},
        {R"({"lights":[{"on":1,"brightness":10},{"on":0,"brightness":90}]})", LightState(true, 10, 213)},
        {R"({"lights":[]})", std::nullopt},
        {R"({"lights":[{"on":true,"brightness":10}]})", std::nullopt},
        {R"({"lights":[{"on":1,"brightness":"10"}]})", std::nullopt},
        {R"({"lights":[{"on":1,"brightness":10,"temperature":"warm"}]})", std::nullopt},
        {R"({"lights":[{"on":1}]})", std::nullopt},
        {R"({"lights":[{"on":1,"brightness":10},{"on":1}]})", std::nullopt},  // every element must read
        {R"({"lights":[{"on":1,"brightness":1.5}]})", std::nullopt},
        {R"({"lights":{"on":1,"brightness":10}})", std::nullopt},
        {R"([{"on":1,"brightness":10}])", std::nullopt},
        {"", std::nullopt},
        {"not json", std::nullopt},
        {fits, LightState(true, 40, 200)},
        {padded, std::nullopt},
    };
    // The message shows just the first 80 characters, so that a failing padded answer does not
    // flood the output.
    for (const auto& c : cases) EXPECT_EQ(ElgatoLights::parse(c.answer), c.want) << c.answer.substr(0, 80);
}

TEST(ElgatoLights, DisplayNameIsCleanedOrAbsent) {
    // A blank name is treated as absent, so the caller can tell it from a real one. The blank test
    // looks at the whole name and comes before the cleaning, which is why a blank first line
    // followed by text yields "Light" and not nullopt. The \n inside these raw strings is a JSON
    // escape, turned into a line break when the answer is parsed. The last row is well-formed but
    // too long.
    struct Case {
        std::string answer;
        std::optional<std::string> want;
    } cases[] = {
        {R"({"productName":"Key","displayName":"Desk light"})", "Desk light"},
        {R"({"displayName":"  Desk  "})", "Desk"},
        {R"({"displayName":"Desk\nShelf"})", "Desk"},
        {R"({"displayName":" \nDesk"})", "Light"},  // not blank, but its first line is
        {R"({"displayName":"   "})", std::nullopt},
        {R"({"displayName":""})", std::nullopt},
        {R"({"displayName":null})", std::nullopt},
        {R"({"displayName":7})", std::nullopt},
        {R"({"productName":"Key"})", std::nullopt},
        {R"("Desk")", std::nullopt},
        {"{", std::nullopt},
        {R"({"displayName":")" + std::string(4100, 'x') + "\"}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ElgatoLights::displayName(c.answer), c.want) << c.answer.substr(0, 80);
}

TEST(ElgatoLights, BodyIsCompactInTheLightsOrder) {
    // The on flag must be written as 0 or 1, since the reader refuses true and false.
    EXPECT_EQ(ElgatoLights::body(LightState(false, 50, 200)),
              R"({"numberOfLights":1,"lights":[{"on":0,"brightness":50,"temperature":200}]})");
    EXPECT_EQ(ElgatoLights::body(LightState(true, 100, 344)),
              R"({"numberOfLights":1,"lights":[{"on":1,"brightness":100,"temperature":344}]})");
    // What a light answers with its own body reads back as the same state.
    const LightState state(true, 7, 290);
    // The values lie inside the ranges, so clamping cannot hide a difference between writer and
    // reader.
    EXPECT_EQ(ElgatoLights::parse(ElgatoLights::body(state)), state);
}

TEST(ElgatoLights, IdsAreSixteenLowerHexDigits) {
    // An empty name and one with a four-byte character still get a full id. The search returns
    // npos when no character falls outside the set, so an upper-case digit would fail it.
    for (std::string_view name : {"", "Key Light", "Desk \xf0\x9f\x92\xa1", "Key Light (2)"}) {
        const auto id = ElgatoLights::id(name);
        ASSERT_EQ(id.size(), 16u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
    EXPECT_NE(ElgatoLights::id("Key Light"), ElgatoLights::id("Key Light (2)"));
    EXPECT_EQ(ElgatoLights::serviceType, "_elg._tcp");
}

}  // namespace panelwick
