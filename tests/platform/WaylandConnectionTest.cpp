/*
 * Tests WaylandConnection against a small compositor that runs on a thread of this process and is
 * reached through a Unix socket in a temporary directory. connect() has read the globals by the
 * time it returns, so the tests can look at them without running the io_context. The context is
 * needed only to notice that the compositor has gone, which is then told through onLost.
 */
#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <wayland-client.h>
#include <wayland-server.h>

#include "platform/common/Fd.hpp"
#include "platform/linux/VirtualKeyboardProtocol.hpp"
#include "platform/linux/WaylandConnection.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using test::TempHome;

Fd listeningSocket(const std::string& path) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is left over, so the path stays terminated; a longer one
    // would be cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.get(), 8) != 0)
        return Fd{};
    return fd;
}

void bindNothing(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    // The object exists for the client; these tests send it nothing.
    wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
}

// A compositor on its own thread offering a seat (version 5) and nothing else.
class SmallCompositor {
public:
    explicit SmallCompositor(const std::string& path) : display_(wl_display_create()) {
        Fd fd = listeningSocket(path);
        if (!fd || wl_display_add_socket_fd(display_, fd.get()) != 0) throw std::runtime_error("no socket");
        // After success the display owns the descriptor, and keeping it in `fd` too would close it
        // twice. On failure `fd` still closes it.
        fd.release();
        // Done before the thread starts, since a display must not be used from two threads at
        // once.
        wl_global_create(display_, &wl_seat_interface, 5, nullptr, bindNothing);
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (running_) {
                // Waits 20 ms at most, which bounds how long stop() has to wait for the loop to
                // see `running_`.
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(display_);
            }
        });
    }
    ~SmallCompositor() { stop(); }
    // The thread is joined before the display is touched, and the clients go before the display.
    // The null pointer makes a second call do nothing, so the destructor may follow an explicit
    // stop().
    void stop() {
        if (!display_) return;
        running_ = false;
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
        display_ = nullptr;
    }

private:
    wl_display* display_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

TEST(WaylandConnection, ReadsTheGlobalsAndBindsOnlyWhatIsOffered) {
    TempHome home;
    const auto path = (home.root() / "wl-test").string();
    SmallCompositor compositor(path);
    asio::io_context context;
    auto connection = WaylandConnection::connect(context, path);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->alive());
    ASSERT_NE(connection->seat(), nullptr);
    ASSERT_EQ(connection->globals().size(), 1u);
    EXPECT_EQ(connection->globals()[0].interface, "wl_seat");
    // An interface the compositor does not offer gives null instead of a protocol error.
    EXPECT_EQ(connection->bind(wayland::virtualKeyboardManagerInterface, 1), nullptr);
    // Asked for more than offered, the object gets the compositor's version.
    wl_proxy* seat = connection->bind(wl_seat_interface, 9);
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(wl_proxy_get_version(seat), 5u);
    EXPECT_TRUE(connection->flush());
    // The proxy is the caller's to destroy, while the connection it belongs to still exists.
    wl_proxy_destroy(seat);
}

TEST(WaylandConnection, NoCompositorOrASilentOneGivesNoConnection) {
    TempHome home;
    asio::io_context context;
    EXPECT_EQ(WaylandConnection::connect(context, (home.root() / "nobody").string()), nullptr);
    // Accepts the connection (the kernel does) but never answers the round trip.
    const auto silent = (home.root() / "silent").string();
    Fd listener = listeningSocket(silent);
    ASSERT_TRUE(listener);
    // connect() has to give up by itself here, since nothing else would end the wait.
    EXPECT_EQ(WaylandConnection::connect(context, silent), nullptr);
}

TEST(WaylandConnection, TellsOnceWhenTheCompositorGoes) {
    TempHome home;
    const auto path = (home.root() / "wl-test").string();
    SmallCompositor compositor(path);
    asio::io_context context;
    auto connection = WaylandConnection::connect(context, path);
    ASSERT_TRUE(connection);
    int lost = 0;
    connection->onLost = [&] { ++lost; };
    // The socket is closed before the context runs, so the loss is found by the first run below.
    compositor.stop();
    context.run_for(std::chrono::seconds(5));  // returns once the loss was handled
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(connection->alive());
    // A lost connection refuses further use quietly, by returning false or null.
    EXPECT_FALSE(connection->flush());
    EXPECT_EQ(connection->bind(wl_seat_interface, 1), nullptr);
}

}  // namespace
}  // namespace panelwick
