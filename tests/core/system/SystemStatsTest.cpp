#include <gtest/gtest.h>

#include "core/system/SystemStats.hpp"

namespace panelwick {

TEST(SystemView, MakeClampsTheFigures) {
    auto view = SystemView::make(140, -1, 16, -2, 500, -3, -4, 130, true, -5, "14.5.1");
    EXPECT_EQ(view, (SystemView{.cpu = 100,
                                .memoryUsed = 0,
                                .memoryTotal = 16,
                                .diskUsed = 0,
                                .diskTotal = 500,
                                .down = 0,
                                .up = 0,
                                .battery = 100,
                                .charging = true,
                                .uptime = 0,
                                .os = "14.5.1"}));
    auto low = SystemView::make(-7, 1, 2, 3, 4, 5, 6, -1, false, 7, "14.0");
    EXPECT_EQ(low.cpu, 0);
    EXPECT_EQ(low.battery, 0);
    EXPECT_EQ(low.memoryUsed, 1);
    EXPECT_EQ(low.uptime, 7);
}

TEST(SystemView, MakeKeepsAbsentBatteryAbsent) {
    auto view = SystemView::make(5, 1, 2, 3, 4, 5, 6, std::nullopt, std::nullopt, 7, "14.0");
    EXPECT_EQ(view.battery, std::nullopt);
    EXPECT_EQ(view.charging, std::nullopt);
}

}  // namespace panelwick
