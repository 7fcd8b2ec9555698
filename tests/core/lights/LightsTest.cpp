#include <gtest/gtest.h>

#include "core/lights/Lights.hpp"

namespace panelwick {

TEST(LightState, ConstructorClampsIntoTheRanges) {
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
    EXPECT_EQ(light.view(), (LightView{.id = "63a743abc831f2cf",
                                       .name = "Desk",
                                       .on = true,
                                       .brightness = 40,
                                       .temperature = 200}));
}

TEST(ElgatoLights, IdIsTheShortDigestOfTheServiceName) {
    EXPECT_EQ(ElgatoLights::id("Elgato Key Light 3F2A"), "63a743abc831f2cf");
    EXPECT_EQ(ElgatoLights::id("Elgato Key Light 3F2A"), ElgatoLights::id("Elgato Key Light 3F2A"));
}

}  // namespace panelwick
