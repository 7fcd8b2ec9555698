/*
 * Checks the terminal status item against pseudo-terminals and plain pipes. Output is read back
 * from the far end with drain() and compared as text, while typed keys go in at the master side
 * and take effect once the manual scheduler has run what is pending. The pipe tests cover the
 * opposite case, where the descriptors are no terminal and the item must neither write, read nor
 * ask.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/menu/StatusItem.hpp"
#include "support/ManualScheduler.hpp"

namespace panelwick {
namespace {

using test::ManualScheduler;

// Everything readable on `fd` within a short while.
std::string drain(int fd) {
    std::string out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // 200 ms of silence counts as the end, so an open descriptor doesn't block. The wait
        // starts over after each chunk.
        if (::poll(&p, 1, 200) != 1) return out;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(TerminalStatusItem, WritesEachNewStatusAsACleanLine) {
    int master = -1, slave = -1;
    termios raw{};
    ::cfmakeraw(&raw);
    // Raw settings turn output processing off, so "\n" is not changed to "\r\n" and the text
    // compared below is exactly what was written.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    {
        auto item = makeTerminalStatusItem(slave);
        item->showStatus("Starting\xe2\x80\xa6");
        item->showStatus("Starting\xe2\x80\xa6");  // unchanged: not shown again
        item->showStatus("Running");
        // Both escape sequences must vanish whole, including the title text "owned", and the line
        // break becomes a space so that the status stays on one line.
        item->showStatus("Config: bad\x1b]0;owned\x07 file\nnext\x1b[2J");
    }
    EXPECT_EQ(drain(master), "Quillaby: Starting\xe2\x80\xa6\nQuillaby: Running\nQuillaby: Config: bad file next\n");
    ::close(master);
    ::close(slave);
}

TEST(TerminalStatusItem, ShowsNothingWithoutATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto item = makeTerminalStatusItem(fds[1]);
    item->showStatus("Running");
    ::close(fds[1]);
    // The write end is closed above, so the drain can end at end of file without waiting.
    EXPECT_EQ(drain(fds[0]), "");
    ::close(fds[0]);
}

// A terminal on a pseudo-terminal pair, keys typed on the master side.
class TerminalPresenter : public ::testing::Test {
protected:
    TerminalPresenter() {
        termios cooked{};
        ::cfmakeraw(&cooked);
        // Line mode and echo are switched on so the test can see the item turn them off and put
        // them back. Output stays unprocessed.
        cooked.c_lflag |= ICANON | ECHO;
        EXPECT_EQ(::openpty(&master, &slave, nullptr, &cooked, nullptr), 0);
        item = makeTerminalStatusItem(scheduler, slave, slave);
        item->setMenu(
            [] {
                return std::vector<MenuItem>{
                    {.title = "Running"},
                    {.title = "Open dashboard on this computer", .action = MenuAction::openDashboard, .key = "d", .enabled = true},
                    {.title = "About Quillaby", .action = MenuAction::showAbout, .enabled = true},
                };
            },
            [this](const MenuItem& chosen) { picked.push_back(chosen.title); });
    }
    ~TerminalPresenter() override {
        // The item must go before its descriptors are closed, since it still has terminal settings
        // to restore on the slave.
        item.reset();
        ::close(master);
        ::close(slave);
    }
    // Types the keys and lets the main thread take them in.
    void type(const std::string& keys) {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        // 30 turns of 10 ms give the keys about 300 ms to be read, and runPending then runs the
        // resulting work on this thread.
        for (int i = 0; i < 30; ++i) {
            ::usleep(10'000);
            scheduler.runPending();
        }
    }

    int master = -1, slave = -1;
    ManualScheduler scheduler;
    std::unique_ptr<StatusItem> item;
    std::vector<std::string> picked;
};

TEST_F(TerminalPresenter, KeysOpenTheMenuAndChooseRows) {
    termios now{};
    ASSERT_EQ(::tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u) << "keys one at a time, unechoed";

    type("\r");
    const std::string menu = drain(master);
    // A disabled row is shown without a number and is not counted. The third row is therefore 2,
    // which is what "2\r" picks below.
    EXPECT_NE(menu.find("     Running\n"), std::string::npos) << menu;
    EXPECT_NE(menu.find("  1) Open dashboard on this computer  (d)\n"), std::string::npos) << menu;
    EXPECT_NE(menu.find("  2) About Quillaby\n"), std::string::npos) << menu;
    type("2\r");
    EXPECT_EQ(picked, std::vector<std::string>{"About Quillaby"});
    // A row's own key works without Enter and without the menu being opened first.
    type("d");
    EXPECT_EQ(picked.back(), "Open dashboard on this computer");

    std::vector<std::optional<std::size_t>> answers;
    item->alert({.message = "Quillaby 1.5.0 is available", .buttons = {"Download and Install", "Later"}},
                [&](std::optional<std::size_t> a) { answers.push_back(a); });
    EXPECT_NE(drain(master).find("  2) Later\n"), std::string::npos);
    type("2\r");
    // Buttons are numbered from 1 on screen and from 0 in the answer, so typing 2 gives 1.
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{1u}));
    // Clears the echo of the choice, because the next check compares the whole output.
    drain(master);

    item->showAbout({.name = "Quillaby", .version = "1.4.0", .credits = "Paired devices: \x1b[31mred\x1b[0m"});
    EXPECT_EQ(drain(master), "\nQuillaby\nVersion 1.4.0\nPaired devices: red\n");

    item.reset();
    ASSERT_EQ(::tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "the terminal is left as found";
}

TEST(TerminalStatusItem, WithoutATerminalNothingIsReadOrAsked) {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ManualScheduler scheduler;
    auto item = makeTerminalStatusItem(scheduler, in[0], out[1]);
    bool built = false;
    item->setMenu([&] {
        built = true;
        return std::vector<MenuItem>{};
    }, [](const MenuItem&) {});
    // On a terminal these keys would open the menu and choose a row. Here they must stay in the
    // pipe.
    ASSERT_EQ(::write(in[1], "\rd", 2), 2);
    // The outer optional tells whether the callback ran, the inner one which button it was given.
    std::optional<std::optional<std::size_t>> answer;
    item->alert({.message = "Question", .buttons = {"Yes", "No"}}, [&](std::optional<std::size_t> a) { answer = a; });
    ASSERT_TRUE(answer) << "answered at once";
    EXPECT_EQ(*answer, std::nullopt);
    item->showAbout({.name = "Quillaby", .version = "dev"});
    item->showStatus("Running");
    ::usleep(50'000);
    scheduler.runPending();
    EXPECT_FALSE(built);
    item.reset();
    ::close(out[1]);
    EXPECT_EQ(drain(out[0]), "");
    char c;
    EXPECT_EQ(::read(in[0], &c, 1), 1) << "the input was never read";
    for (int fd : {in[0], in[1], out[0]}) ::close(fd);
}

}  // namespace
}  // namespace panelwick
