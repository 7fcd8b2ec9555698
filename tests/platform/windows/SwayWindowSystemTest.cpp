/*
 * Checks the sway window service against a scripted peer on a real Unix socket. FakeSway answers
 * from its own thread with two JSON strings, so a test can compare what the service reports with
 * the tree it was handed, and what it asked for with the commands that arrived. SwayFixture sets
 * up the home, the environment and the socket first; a test then calls make(), which is when the
 * service is created. The key tests add a SmallCompositor and point WAYLAND_DISPLAY at it before
 * make(). Events reach the service only while the test runs the asio context.
 */
#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "core/apps/windows/SwayIpc.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "support/SmallCompositor.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using test::SmallCompositor;
using test::TempHome;
using Request = SmallCompositor::Request;

// sway's side of its IPC socket, as far as the window service uses it: the tree and the
// workspaces it is given, every command recorded and answered, events sent on demand to
// the connections that subscribed.
class FakeSway {
public:
    explicit FakeSway(const std::string& path) : listener_(test::listeningSocket(path)) {
        if (!listener_) throw std::runtime_error("no socket");
        // Started in the body, once every member is initialised, because run() uses members
        // declared after thread_. The socket already listens, so a client may connect as soon as
        // the constructor returns.
        thread_ = std::thread([this] { run(); });
    }
    ~FakeSway() {
        running_ = false;
        // run() sees the flag after at most one 20 ms poll. The join must come before the members
        // go, since the thread still uses them.
        thread_.join();
    }

    void set(std::string tree, std::string workspaces) {
        std::lock_guard lock(mutex_);
        tree_ = std::move(tree);
        workspaces_ = std::move(workspaces);
    }
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // Stops answering questions, as a hung sway would.
    void hang() { hung_ = true; }
    // Sends these events to every subscriber in one write.
    void events(const std::vector<SwayIpc::Frame>& frames) {
        std::string bytes;
        for (const auto& f : frames) bytes += SwayIpc::encode(f.type, f.payload);
        // The same lock is held while serve() answers, so an event cannot land in the middle of a
        // reply on the same socket.
        std::lock_guard lock(mutex_);
        for (auto& [fd, c] : connections_)
            if (c.subscribed) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Closes every connection sway had.
    void drop() {
        std::lock_guard lock(mutex_);
        connections_.clear();
    }

private:
    struct Connection {
        Fd fd;
        // One per connection and kept between reads, since a read can end anywhere inside a frame.
        SwayIpc::Decoder decoder;
        bool subscribed = false;
    };

    void run() {
        while (running_) {
            // Rebuilt every round: entry 0 is the listener, the connections follow from index 1.
            // The lock covers only the copying and not the poll, so a test calling set() or
            // commands() does not wait for the timeout.
            std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (auto& [fd, c] : connections_) fds.push_back({fd, POLLIN, 0});
            }
            // A timeout and a failed poll are treated alike: go round again and look at running_.
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                Fd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                std::lock_guard lock(mutex_);
                if (c) connections_[c.get()].fd = std::move(c);
            }
            // A connection accepted just above is not in fds yet and is served from the next round
            // on. Any revents bit counts, so a hang-up also reaches serve(), which then removes
            // the entry.
            for (std::size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents) serve(fds[i].fd);
        }
    }

    void serve(int fd) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        std::lock_guard lock(mutex_);
        auto it = connections_.find(fd);
        // drop() may have emptied the map after run() copied the descriptor numbers.
        if (it == connections_.end()) return;
        if (n <= 0) {
            connections_.erase(it);
            return;
        }
        for (const auto& frame : it->second.decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            // The frame is read and thrown away while the socket stays open, so the client meets
            // silence and not a closed connection. Commands are not recorded either.
            if (hung_) continue;
            std::string answer;
            if (frame.type == SwayIpc::subscribe) {
                // The payload, which names the wanted events, is not looked at: a subscriber gets
                // whatever events() sends.
                it->second.subscribed = true;
                answer = R"({"success":true})";
            } else if (frame.type == SwayIpc::getTree) {
                answer = tree_;
            } else if (frame.type == SwayIpc::getWorkspaces) {
                answer = workspaces_;
            } else if (frame.type == SwayIpc::runCommand) {
                // Recorded before the answer goes out, so a caller that has its answer will find
                // the command in commands().
                commands_.push_back(frame.payload);
                answer = R"([{"success":true}])";
            }
            // The reply carries the type of its request. A type not handled above gets an empty
            // payload.
            const std::string bytes = SwayIpc::encode(frame.type, answer);
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }

    Fd listener_;
    // Atomic because the test's thread writes them while run() reads them, partly without the
    // mutex.
    std::atomic<bool> running_{true}, hung_{false};
    std::thread thread_;
    // Guards connections_, tree_, workspaces_ and commands_, which both threads use.
    std::mutex mutex_;
    std::map<int, Connection> connections_;
    // Valid answers for a client that asks before set() was called: a root without children and no
    // workspaces.
    std::string tree_ = R"({"id":1,"type":"root","nodes":[]})", workspaces_ = "[]";
    std::vector<std::string> commands_;
};

// Sets a variable for the length of a scope. Nested uses of one name unwind in reverse: in the key
// tests the inner object puts back the fixture's path, then the fixture's own object puts back
// what was there at the start.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        // Copied, because setenv may invalidate the pointer getenv returned. An unset variable
        // leaves old_ empty and is unset again at the end, which differs from being set to "".
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Two workspaces; a foot and a GTK window on the first (the GTK one focused), a dialog of
// an XWayland app on the second, a window in the scratchpad.
constexpr std::string_view tree = R"({"id":1,"type":"root","nodes":[
  {"id":2147483647,"type":"output","name":"__i3","nodes":[
   {"id":2147483646,"type":"workspace","name":"__i3_scratch","nodes":[],"floating_nodes":[
    {"id":12,"type":"floating_con","name":"Hidden","pid":300,"app_id":"foot","focused":false}]}]},
  {"id":3,"type":"output","name":"HEADLESS-1","nodes":[
   {"id":4,"type":"workspace","name":"1","num":1,"nodes":[
    {"id":5,"type":"con","name":"Terminal","pid":100,"app_id":"foot","focused":false},
    {"id":6,"type":"con","name":"Draft\u0007 one","pid":200,"app_id":"org.example.Writer","focused":true,
     "fullscreen_mode":1}]},
   {"id":7,"type":"workspace","name":"2:mail","num":2,"nodes":[
    {"id":9,"type":"con","name":"Save?","pid":400,"shell":"xwayland","app_id":null,
     "window_properties":{"class":"Gimp","instance":"gimp","window_type":"dialog"}}]}]}]})";
// The focused workspace is the second, while the focused window in the tree sits in the first. So
// currentDesktop() must answer 1 from here even though activeWindow() answers 6.
constexpr std::string_view workspaces = R"([{"name":"1","num":1,"focused":false},{"name":"2:mail","num":2,"focused":true}])";

// Member order matters: home comes first because the initialisers of noDisplay and sway use its
// path, and sway is gone before home is.
struct SwayFixture {
    TempHome home;
    // Never the desktop's own compositor, wherever the tests run.
    EnvironmentVariable noDisplay{"WAYLAND_DISPLAY", (home.root() / "no-compositor").string()};
    FakeSway sway{(home.root() / "sway.sock").string()};
    asio::io_context context;

    SwayFixture() { sway.set(std::string(tree), std::string(workspaces)); }
    std::unique_ptr<WindowSystem> make() { return makeSwayWindowSystem(context, (home.root() / "sway.sock").string()); }
};

TEST(SwayWindowSystem, ListsTheTreesWindowsAndDrivesThemByConId) {
    SwayFixture f;
    auto windows = f.make();
    ASSERT_TRUE(windows->isTrusted());
    using Kind = DesktopWindow::Kind;
    // Order counts in the comparison: window 12 comes first in the tree but last here. The desktop
    // is a position in the workspace list, so "2:mail" is 1. The control character is gone from
    // "Draft one", and window 9, whose app_id is null, takes its class from window_properties.
    const std::vector<DesktopWindow> expected{
        {.id = 5, .pid = 100, .title = "Terminal", .appClass = "foot", .desktop = 0},
        {.id = 6, .pid = 200, .title = "Draft one", .appClass = "org.example.Writer", .fullScreen = true, .desktop = 0},
        {.id = 9, .pid = 400, .title = "Save?", .appClass = "Gimp", .instance = "gimp", .kind = Kind::dialog, .desktop = 1},
        {.id = 12, .pid = 300, .title = "Hidden", .appClass = "foot", .minimised = true},
    };
    EXPECT_EQ(windows->windows(), expected);
    EXPECT_EQ(windows->activeWindow(), 6u);
    EXPECT_EQ(windows->currentDesktop(), 1);
    EXPECT_EQ(windows->desktopCount(), 2);

    EXPECT_TRUE(windows->activate(9));
    EXPECT_TRUE(windows->activate(12));
    EXPECT_TRUE(windows->minimise(5));
    EXPECT_TRUE(windows->minimise(12));  // already hidden: nothing to ask
    EXPECT_TRUE(windows->showDesktop(0));
    // Ids sway does not know go nowhere.
    EXPECT_FALSE(windows->activate(77));
    EXPECT_FALSE(windows->minimise(77));
    EXPECT_FALSE(windows->showDesktop(2));
    EXPECT_FALSE(windows->showDesktop(-1));
    // Five calls returned true but four commands are expected, as minimise(12) sends none. The
    // exact match also shows that the refused calls sent nothing. Desktop 0 becomes "workspace
    // number 1", the num of the first entry.
    EXPECT_EQ(f.sway.commands(), (std::vector<std::string>{
                                     "[con_id=9] focus",
                                     "[con_id=12] scratchpad show; [con_id=12] focus",
                                     "[con_id=5] move scratchpad",
                                     "workspace number 1",
                                 }));
}

TEST(SwayWindowSystem, KeysGoThroughOneKeyboardOnlyWhileTheAppHoldsTheFocus) {
    SwayFixture f;
    const auto display = (f.home.root() / "wayland-test").string();
    SmallCompositor compositor(display, true);
    EnvironmentVariable wayland("WAYLAND_DISPLAY", display);
    auto windows = f.make();
    EXPECT_EQ(windows->startNote(), "Windows: following sway's windows through its IPC socket, keys through a virtual keyboard");

    // Another app holds the focus, or the key has no code: nothing is sent.
    using Keys = WindowSystem::Keys;
    EXPECT_TRUE(windows->canSendKeys());
    // Process 100 owns the terminal; the focused window 6 belongs to process 200.
    EXPECT_EQ(windows->sendKeys(100, {.key = "n", .control = true}), Keys::notFocused);
    EXPECT_EQ(windows->sendKeys(200, {.key = "Hyper"}), Keys::failed);
    EXPECT_EQ(windows->sendKeys(0, {.key = "n"}), Keys::notFocused);
    EXPECT_EQ(windows->sendKeys(200, {.key = "N", .control = true, .shift = true}), Keys::sent);
    EXPECT_EQ(windows->sendKeys(200, {.key = "Left"}), Keys::sent);

    std::vector<Request> got;
    // Waits up to two seconds for nine requests: one keymap and four for each of the two keys
    // sent.
    for (int i = 0; i < 200 && got.size() < 9; ++i) {
        got = compositor.requests();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(compositor.keyboards(), 1);
    // The keymap comes first, once, as xkb text the compositor can read from the memfd.
    EXPECT_EQ(got[0].name, "keymap");
    // 1 is Wayland's format number for an xkb_v1 keymap.
    EXPECT_EQ(got[0].args[0], 1u);
    EXPECT_NE(got[0].keymap.find("xkb_keymap"), std::string::npos);
    // Shift is bit 0 and Control bit 2 of the standard keymap's modifiers.
    const std::vector<Request> keys(got.begin() + 1, got.end());
    // Shift and Control together give 1 + 4 = 5. Codes 49 and 105 are the Linux key codes of N and
    // Left, 1 presses and 0 releases. Each key ends with modifiers 0, so nothing stays held down.
    EXPECT_EQ(keys, (std::vector<Request>{{"modifiers", {5, 0, 0, 0}}, {"key", {49, 1}}, {"key", {49, 0}},
                                          {"modifiers", {0, 0, 0, 0}}, {"modifiers", {0, 0, 0, 0}}, {"key", {105, 1}},
                                          {"key", {105, 0}}, {"modifiers", {0, 0, 0, 0}}}));
}

TEST(SwayWindowSystem, WithoutAVirtualKeyboardNoKeysAndTheLogSaysSo) {
    SwayFixture f;
    const auto display = (f.home.root() / "wayland-test").string();
    SmallCompositor compositor(display, false);
    EnvironmentVariable wayland("WAYLAND_DISPLAY", display);
    auto windows = f.make();
    EXPECT_EQ(windows->startNote(),
              "Windows: following sway's windows through its IPC socket; no keys: the compositor offers no virtual keyboard");
    // No keyboard, told apart from another app's focus.
    EXPECT_EQ(windows->sendKeys(200, {.key = "n", .control = true}), WindowSystem::Keys::noKeyboard);
    EXPECT_FALSE(windows->canSendKeys());
    EXPECT_TRUE(windows->isTrusted());
}

TEST(SwayWindowSystem, EventsInOneBurstGiveOneChangeAndALostSocketOneMore) {
    SwayFixture f;
    auto windows = f.make();
    int changes = 0;
    windows->onChange = [&] { ++changes; };
    // events() skips connections that have not subscribed and does not repeat itself, so the
    // service must have subscribed by the time make() returned.
    f.sway.events({{SwayIpc::windowEvent, R"({"change":"new","container":{"id":13}})"},
                   {SwayIpc::windowEvent, R"({"change":"focus","container":{"id":13}})"},
                   {SwayIpc::workspaceEvent, R"({"change":"focus"})"},
                   {SwayIpc::eventBit | 1, R"({"change":"default"})"}});
    for (int i = 0; i < 100 && changes == 0; ++i) f.context.run_for(std::chrono::milliseconds(10));
    // Runs on after the first change, so that a second one from the same burst would be counted.
    f.context.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(changes, 1);

    // An event of no interest changes nothing.
    f.sway.events({{SwayIpc::eventBit | 1, R"({"change":"default"})"}});
    f.context.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(changes, 1);

    f.sway.drop();
    for (int i = 0; i < 100 && changes == 1; ++i) f.context.run_for(std::chrono::milliseconds(10));
    EXPECT_EQ(changes, 2);
}

TEST(SwayWindowSystem, AHungSwayCostsOneBoundedWaitThenCountsAsGone) {
    SwayFixture f;
    auto windows = f.make();
    ASSERT_TRUE(windows->isTrusted());
    f.sway.hang();
    EXPECT_TRUE(windows->windows().empty());
    // The late answer would belong to the question before: the connection went with it,
    // and a new one is not tried again at once.
    EXPECT_FALSE(windows->isTrusted());
    EXPECT_EQ(windows->activeWindow(), std::nullopt);
    EXPECT_FALSE(windows->activate(6));
    // Only "not sent" is required: this fixture has no compositor either, so more than one refusal
    // would fit.
    EXPECT_NE(windows->sendKeys(200, {.key = "n"}), WindowSystem::Keys::sent);
}

TEST(SwayWindowSystem, NoSocketNoTrust) {
    TempHome home;
    EnvironmentVariable noDisplay{"WAYLAND_DISPLAY", (home.root() / "no-compositor").string()};
    asio::io_context context;
    // The factory still returns an object when nothing listens; the queries below then give empty
    // answers.
    auto windows = makeSwayWindowSystem(context, (home.root() / "missing.sock").string());
    EXPECT_FALSE(windows->isTrusted());
    EXPECT_TRUE(windows->windows().empty());
    EXPECT_EQ(windows->currentDesktop(), std::nullopt);
    EXPECT_EQ(windows->desktopCount(), 0);
    EXPECT_EQ(windows->startNote(), "Windows: sway's IPC socket does not answer; windows cannot be seen until it does");
}

}  // namespace
}  // namespace panelwick
