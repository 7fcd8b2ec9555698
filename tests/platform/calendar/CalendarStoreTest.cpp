#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <optional>

#include <filesystem>
#include <fstream>

#include "platform/calendar/CalendarStore.hpp"
#include "platform/linux/calendar/SettingsSchemas.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using namespace std::chrono_literals;

// A partial desktop install without the data server's settings schemas: the calendar library
// would abort the whole agent; the store answers that there is no calendar service instead.
TEST(CalendarStore, WithoutTheDataServersSettingsThereIsNoServiceAndNoAbort) {
    test::TempHome home;
    ::setenv("XDG_DATA_DIRS", (home.root() / "share").c_str(), 1);
    ::unsetenv("GSETTINGS_SCHEMA_DIR");
    asio::io_context context;
    auto scheduler = makeLinuxScheduler(context);
    auto store = makeLinuxCalendarStore(*scheduler);
    std::optional<CalendarReading> reading;
    const auto now = std::chrono::system_clock::now();
    store->read(now, now + 24h, [&](CalendarReading r) { reading = std::move(r); });
    auto busy = asio::make_work_guard(context);
    for (int i = 0; i < 100 && !reading; ++i) context.run_for(50ms);
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->reachable);
    EXPECT_TRUE(reading->events.empty());
}

// Schemas installed after a first look are found at the next: GLib's default source, read
// once per process, must not be read before they are there. In a process of its own, so no
// other test has read that source yet.
TEST(CalendarStore, SettingsSchemasInstalledLaterAreFound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::TempHome home;
            const auto folder = home.root() / "schemas";
            std::filesystem::create_directories(folder);
            ::setenv("GSETTINGS_SCHEMA_DIR", folder.c_str(), 1);
            const bool before = settingsSchemasInstalled({"com.pellamor.panelwick.test"});
            std::ofstream(folder / "com.pellamor.panelwick.test.gschema.xml")
                << "<schemalist><schema id=\"com.pellamor.panelwick.test\" path=\"/com/pellamor/panelwick/test/\">"
                   "<key name=\"on\" type=\"b\"><default>true</default></key></schema></schemalist>\n";
            const std::string compile = "glib-compile-schemas " + folder.string();
            const bool compiled = std::system(compile.c_str()) == 0;
            const bool after = settingsSchemasInstalled({"com.pellamor.panelwick.test"});
            std::exit(!before && compiled && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace panelwick
