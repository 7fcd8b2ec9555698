// The desktop status item on a private session bus, against tests/e2e/standins/tray_standins.py: a tray
// that reads its menu as a host does, and a notification server that answers its alerts.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/menu/StatusItem.hpp"
#include "support/TempHome.hpp"
#include "support/fakes/FakeStatusItem.hpp"

// Passed to posix_spawnp, so each child gets the environment as it stands when it is spawned.
extern char** environ;

namespace panelwick {
namespace {

using namespace std::chrono_literals;

// A child process with its standard input and output on pipes.
class Child {
public:
    // Spawns args[0], looked up on PATH. The pipes are close-on-exec, and the two dup2 actions
    // make copies on 0 and 1 without that flag, so the child keeps just its own ends.
    explicit Child(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        // The child's pipe ends are closed next in this process as well. While out[1] stayed open
        // here, a read on out_ could not report end of file after the child had died.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        // posix_spawnp returns the error and may leave pid_ unspecified on failure. With -1,
        // running() says no and the destructor signals nobody.
        if (rc != 0) pid_ = -1;
    }
    // Input is closed first, then the child is told to end and reaped, so no zombie is left. The
    // wait has no limit: a program run here must end on SIGTERM.
    ~Child() {
        if (in_ >= 0) ::close(in_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // The object owns a process and two descriptors; a copy would close and signal them a second
    // time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const { return pid_ > 0; }
    void send(const std::string& line) {
        const std::string out = line + "\n";
        [[maybe_unused]] auto n = ::write(in_, out.data(), out.size());
    }
    // The next line, while `io` runs: the child may be waiting on the process under test.
    std::optional<std::string> line(asio::io_context& io, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            // Text already buffered is served before more is read. If one read brings "a\nb\n",
            // this call returns "a" and the next returns "b" without touching the pipe.
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            // An io_context that has run out of work stays stopped, and run_for would return at
            // once without this.
            io.restart();
            io.run_for(5ms);
            pollfd p{out_, POLLIN, 0};
            // A timeout or an interrupted poll is just another turn of the loop; the deadline
            // above ends it.
            if (::poll(&p, 1, 5) != 1) continue;
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            // End of file or an error gives up at once, and an unfinished last line is not handed
            // out.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }
    // The payload of the next line beginning with `word`.
    std::optional<std::string> until(asio::io_context& io, const std::string& word) {
        // Lines that don't match are dropped for good, so waits must follow the order in which the
        // child prints. The limit applies to each line, not to the whole wait.
        while (auto text = line(io)) {
            // The space keeps longer words from matching: for "notify", "notify {}" gives "{}"
            // while "notifyx {}" is passed over.
            if (text->rfind(word + " ", 0) == 0) return text->substr(word.size() + 1);
            // The bare word gives an empty string, which callers can tell from nullopt, the sign
            // that nothing came.
            if (*text == word) return std::string();
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    // Named from the child's side: in_ is written here and out_ is read here.
    int in_ = -1, out_ = -1;
    std::string buffer_;
};

// Gives each test its own bus, a running tray and a desktop item with a fake terminal item behind
// it. SetUp's order matters: the bus address must be in the environment before the tray and the
// item start, and the tray must be ready before the item registers.
class DesktopStatusItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto config = home.root() / "bus.conf";
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before the daemon reads it.
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << (home.root() / "bus").string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                                 "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // With --nofork the spawned pid is the daemon itself, so Child can end it. The address is
        // printed on standard output, where line() picks it up.
        bus = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(),
                                                                "--nofork", "--print-address=1"});
        auto address = bus->running() ? bus->line(io) : std::nullopt;
        if (!address) GTEST_SKIP() << "dbus-daemon cannot run here";
        // Copied into a string, because the setenv below may invalidate the pointer that getenv
        // returned.
        saved = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::optional<std::string>(std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                                                         : std::nullopt;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
        tray = startTray();
        ASSERT_TRUE(tray);
        auto owned = std::make_unique<test::FakeStatusItem>();
        // Taken before the move empties `owned`. The pointer is good only while `item` lives.
        terminal = owned.get();
        item = makeDesktopStatusItem(io, std::move(owned), "", "");
        registered = tray->until(io, "registered").value_or("");
    }
    void TearDown() override {
        // The item goes while its bus is still up, then the tray, and the daemon last.
        item.reset();
        tray.reset();
        bus.reset();
        if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::unique_ptr<Child> startTray() {
        auto child = std::make_unique<Child>(std::vector<std::string>{
            "/usr/bin/python3", std::string(PANELWICK_SOURCE_DIR) + "/tests/e2e/standins/tray_standins.py"});
        // Both nullopt and a "ready" line with a payload differ from the empty string, so either
        // counts as a failed start.
        if (child->until(io, "ready") != std::string()) return nullptr;
        return child;
    }
    // Runs the loop until `done` holds, for a few seconds at most.
    template <typename Done>
    bool runUntil(Done done) {
        // 400 turns of 5 ms make about two seconds, less when io has no work to wait for.
        for (int i = 0; i < 400 && !done(); ++i) {
            io.restart();
            io.run_for(5ms);
        }
        return done();
    }
    nlohmann::json layout() {
        tray->send("layout");
        // If no line comes, an empty object is parsed, so the test fails on its expectations and
        // not on a parse error.
        return nlohmann::json::parse(tray->until(io, "layout").value_or("{}"));
    }

    test::TempHome home;
    asio::io_context io;
    std::unique_ptr<Child> bus, tray;
    std::optional<std::string> saved;
    test::FakeStatusItem* terminal = nullptr;
    std::unique_ptr<StatusItem> item;
    std::string registered;
};

TEST_F(DesktopStatusItemTest, AnAlertsButtonsAreActionsAndTheChosenOneIsTheAnswer) {
    std::vector<std::optional<std::size_t>> answers;
    item->alert({.message = "Quillaby 2.0 is available", .informative = "You have 1.0.\n\n<b>New</b> & more",
                 .buttons = {"Download and Install", "Later"}},
                [&](std::optional<std::size_t> button) { answers.push_back(button); });
    const auto shown = nlohmann::json::parse(tray->until(io, "notify").value_or("{}"));
    EXPECT_EQ(shown["app"], "Quillaby");
    EXPECT_EQ(shown["summary"], "Quillaby 2.0 is available");
    EXPECT_EQ(shown["body"], "You have 1.0.\n\n&lt;b&gt;New&lt;/b&gt; &amp; more");
    // Keys and labels alternate, and the key is the button's index. Invoking "1" below therefore
    // has to come back as answer 1, "Later".
    EXPECT_EQ(shown["actions"], nlohmann::json::array({"0", "Download and Install", "1", "Later"}));
    EXPECT_EQ(shown["timeout"], 0) << "a question stays until it is answered";
    tray->send("invoke " + std::to_string(shown["id"].get<int>()) + " 1");
    ASSERT_EQ(tray->until(io, "invoked"), std::string());
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{1}));

    // Dismissed unanswered: the cancel.
    item->alert({.message = "Quillaby 2.0 is available", .buttons = {"Download and Install", "Later"}},
                [&](std::optional<std::size_t> button) { answers.push_back(button); });
    const auto again = nlohmann::json::parse(tray->until(io, "notify").value_or("{}"));
    tray->send("close " + std::to_string(again["id"].get<int>()));
    ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1], std::nullopt);
    // The closing after an invoked action answers nothing twice.
    io.restart();
    // Time for a late second callback to arrive; the count must still be 2 afterwards.
    io.run_for(100ms);
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_TRUE(terminal->alerts.empty());
}

TEST_F(DesktopStatusItemTest, WithNoNotificationServerTheTerminalAsks) {
    tray.reset();
    bool answered = false;
    item->alert({.message = "Could not check for updates"}, [&](std::optional<std::size_t>) { answered = true; });
    ASSERT_TRUE(runUntil([&] { return !terminal->alerts.empty(); }));
    EXPECT_EQ(terminal->alerts[0].alert.message, "Could not check for updates");
    terminal->answer(0);
    EXPECT_TRUE(answered);
}

TEST_F(DesktopStatusItemTest, TheMenuIsBuiltWhenTheTrayIsAboutToShowIt) {
    EXPECT_EQ(registered.rfind("org.kde.StatusNotifierItem-", 0), 0u) << registered;
    int builds = 0;
    std::vector<std::string> chosen;
    item->setMenu(
        [&] {
            // Each build flips the check mark below: builds 1 and 3 are checked, build 2 is not.
            // Two layouts in a row can agree only if the menu was not rebuilt.
            ++builds;
            return std::vector<MenuItem>{
                {.title = "Running"},
                MenuItem::line(),
                {.title = "Open dashboard on this computer", .action = MenuAction::openDashboard, .key = "d", .enabled = true},
                {.title = "Settings",
                 .enabled = true,
                 .submenu = {{.title = "Now playing", .action = MenuAction::toggleSetting, .enabled = true,
                              .checked = builds % 2 == 1, .represented = "musicScreen"}}},
            };
        },
        [&](const MenuItem& row) { chosen.push_back(row.represented.value_or(row.title)); });
    EXPECT_EQ(terminal->menu().size(), 4u) << "the terminal shows the same menu";
    // If setMenu built nothing, builds is 1 here and before is 0, so the layout must bring it to
    // 2: exactly one build for one opening.
    const int before = builds - 1;  // the terminal's look above
    auto menu = layout();
    EXPECT_EQ(builds, before + 2) << "once for the terminal's look, once when about to show";
    const auto& rows = menu["children"];
    ASSERT_EQ(rows.size(), 4u) << menu;
    EXPECT_EQ(rows[0]["label"], "Running");
    EXPECT_EQ(rows[0]["enabled"], false);
    EXPECT_EQ(rows[1]["separator"], true);
    EXPECT_EQ(rows[2]["label"], "Open dashboard on this computer");
    EXPECT_EQ(rows[2]["toggle"], "");
    EXPECT_EQ(rows[3]["children"][0]["label"], "Now playing");
    // A row with a `checked` value is a checkmark whether that value is true or false; the
    // dashboard row has none and gets an empty toggle.
    EXPECT_EQ(rows[3]["children"][0]["toggle"], "checkmark");
    const bool checked = rows[3]["children"][0]["checked"];
    // Each opening builds it anew.
    EXPECT_NE(layout()["children"][3]["children"][0]["checked"], checked);

    tray->send("click Now playing");
    ASSERT_TRUE(tray->until(io, "clicked"));
    tray->send("click Running");  // a disabled row does nothing
    ASSERT_TRUE(tray->until(io, "clicked"));
    ASSERT_TRUE(runUntil([&] { return !chosen.empty(); }));
    // Leaves time for a wrongly accepted click on the disabled row to show up as a second choice.
    io.restart();
    io.run_for(50ms);
    EXPECT_EQ(chosen, std::vector<std::string>{"musicScreen"});

    // A tray that restarts gets the item again.
    tray.reset();
    // The item was not remade, so it must notice the new tray by itself and register under the
    // same name.
    tray = startTray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->until(io, "registered"), registered);
}

}  // namespace
}  // namespace panelwick
