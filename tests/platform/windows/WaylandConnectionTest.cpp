/*
 * Checks the Wayland client connection against a small compositor and against a socket that
 * accepts but stays silent. connect() waits for the greeting and gives null without one, while
 * open() returns at once and reports the greeting through a callback on the asio loop. The tests
 * then cover binding globals, and the single notice when the compositor goes away.
 */
#include <gtest/gtest.h>

#include <asio.hpp>
#include <wayland-client.h>

#include "platform/linux/windows/VirtualKeyboardProtocol.hpp"
#include "platform/linux/windows/WaylandConnection.hpp"
#include "support/SmallCompositor.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using test::SmallCompositor;
using test::TempHome;

TEST(WaylandConnection, ReadsTheGlobalsAndBindsOnlyWhatIsOffered) {
    TempHome home;
    const auto path = (home.root() / "wl-test").string();
    SmallCompositor compositor(path, false);
    asio::io_context context;
    auto connection = WaylandConnection::connect(context, path);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->alive());
    ASSERT_NE(connection->seat(), nullptr);
    // Created with false, the compositor offers the seat alone, so the virtual keyboard manager
    // below cannot be bound.
    ASSERT_EQ(connection->globals().size(), 1u);
    EXPECT_EQ(connection->globals()[0].interface, "wl_seat");
    EXPECT_EQ(connection->bind(wayland::virtualKeyboardManagerInterface, 1), nullptr);
    // Asked for more than offered, the object gets the compositor's version.
    wl_proxy* seat = connection->bind(wl_seat_interface, 9);
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(wl_proxy_get_version(seat), 5u);
    EXPECT_TRUE(connection->flush());
    // The caller owns what bind() returned and must destroy it while the connection still exists.
    wl_proxy_destroy(seat);
}

TEST(WaylandConnection, NoCompositorOrASilentOneGivesNoConnection) {
    TempHome home;
    asio::io_context context;
    EXPECT_EQ(WaylandConnection::connect(context, (home.root() / "nobody").string()), nullptr);
    // Accepts the connection (the kernel does) but never answers the round trip.
    const auto silent = (home.root() / "silent").string();
    Fd listener = test::listeningSocket(silent);
    ASSERT_TRUE(listener);
    // This returns only because connect() limits its wait; nobody ever reads from the listener.
    EXPECT_EQ(WaylandConnection::connect(context, silent), nullptr);
}

TEST(WaylandConnection, OpenedWithoutWaitingItIsGreetedOnTheLoop) {
    TempHome home;
    asio::io_context context;
    // A compositor that does not answer yet holds nothing up and greets no one.
    const auto silent = (home.root() / "silent").string();
    Fd listener = test::listeningSocket(silent);
    ASSERT_TRUE(listener);
    int greetings = 0;
    auto waiting = WaylandConnection::open(context, silent, [&] { ++greetings; });
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->greeted());
    context.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(greetings, 0);
    EXPECT_TRUE(waiting->globals().empty());

    const auto path = (home.root() / "wl-test").string();
    SmallCompositor compositor(path, false);
    auto connection = WaylandConnection::open(context, path, [&] { ++greetings; });
    ASSERT_TRUE(connection);
    // Clears a stopped state the earlier run_for may have left, which would make the next calls
    // return at once.
    context.restart();
    for (int i = 0; i < 100 && greetings == 0; ++i) context.run_for(std::chrono::milliseconds(20));
    // Both connections share the counter, so 1 also means the silent one was still not greeted.
    EXPECT_EQ(greetings, 1);
    EXPECT_TRUE(connection->greeted());
    EXPECT_NE(connection->seat(), nullptr);
    ASSERT_EQ(connection->globals().size(), 1u);
    EXPECT_EQ(WaylandConnection::open(context, (home.root() / "nobody").string(), [] {}), nullptr);
}

TEST(WaylandConnection, TellsOnceWhenTheCompositorGoes) {
    TempHome home;
    const auto path = (home.root() / "wl-test").string();
    SmallCompositor compositor(path, false);
    asio::io_context context;
    auto connection = WaylandConnection::connect(context, path);
    ASSERT_TRUE(connection);
    int lost = 0;
    connection->onLost = [&] { ++lost; };
    compositor.stop();
    // Five seconds is only the upper limit: run_for returns early when the context has no work
    // left.
    context.run_for(std::chrono::seconds(5));  // returns once the loss was handled
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(connection->alive());
    EXPECT_FALSE(connection->flush());
    // The seat was offered before, yet a lost connection binds nothing.
    EXPECT_EQ(connection->bind(wl_seat_interface, 1), nullptr);
}

}  // namespace
}  // namespace panelwick
