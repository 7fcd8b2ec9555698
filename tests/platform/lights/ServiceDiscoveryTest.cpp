#include <gtest/gtest.h>

#include <stdlib.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>

#include "platform/runtime/Scheduler.hpp"
#include "platform/lights/ServiceDiscovery.hpp"

namespace panelwick {
namespace {

// Without an avahi-daemon to answer (here: no system bus at all), browsing says so once and
// resolving answers none; both on the main loop.
TEST(AvahiServiceDiscovery, WithoutTheDaemonItSaysSoOnce) {
    const auto socket = std::filesystem::temp_directory_path() / "panelwick-no-bus";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
    asio::io_context io;
    auto scheduler = makeLinuxScheduler(io);
    auto discovery = makeLinuxServiceDiscovery(*scheduler);
    std::vector<std::string> failures;
    int results = 0;
    auto browser = discovery->browse("_elg._tcp", {.results = [&](auto) { ++results; },
                                                   .failed = [&](std::string why) { failures.push_back(why); }});
    std::optional<std::optional<ServiceDiscovery::Endpoint>> resolved;
    browser->resolve({.name = "Key Light", .type = "_elg._tcp", .domain = "local", .interfaceIndex = 1},
                     [&](auto endpoint) { resolved = endpoint; });
    io.run_for(std::chrono::milliseconds(200));
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(failures, (std::vector<std::string>{"the Avahi daemon (avahi-daemon) is not running"}));
    EXPECT_EQ(results, 0);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, std::nullopt);

    // A browser that goes before its callbacks ran leaves nothing behind to run.
    failures.clear();
    browser = discovery->browse("_elg._tcp", {.failed = [&](std::string why) { failures.push_back(why); }});
    browser.reset();
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace panelwick
