#include <gtest/gtest.h>

#include "agent/lights/LightsControl.hpp"

namespace panelwick {
namespace {

TEST(LightsControl, AnUnknownLightHasGone) {
    LightsControl lights;
    lights.setTrusted({{"192.168.1.20", "255.255.255.0"}});
    EXPECT_EQ(lights.trusted().size(), 1u);
    EXPECT_TRUE(lights.lights().empty());
    Light light{.id = "0123456789abcdef", .name = "Key", .host = "192.168.1.30", .port = 9123, .state = {true, 50, 200}};
    EXPECT_EQ(lights.set(light, {.on = false}), "light has gone");
}

}  // namespace
}  // namespace panelwick
