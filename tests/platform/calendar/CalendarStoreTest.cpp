#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/calendar/CalendarStore.hpp"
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

}  // namespace
}  // namespace panelwick
