/*
 * Runs the terminal status item against a pseudo-terminal and against a pipe, reading back what it
 * wrote from the other end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/StatusItem.hpp"

namespace panelwick {
namespace {

// Everything readable on `fd` within a short while.
std::string drain(int fd) {
    // Collects until 200 ms pass without data, or until the other end is closed and read returns
    // 0.
    std::string out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) != 1) return out;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(TerminalStatusItem, WritesEachNewStatusAsACleanLine) {
    int master = -1, slave = -1;
    // Raw mode turns output processing off; otherwise the terminal would send "\r\n" for each "\n"
    // and the comparison below would fail.
    termios raw{};
    ::cfmakeraw(&raw);
    ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    {
        auto item = makeTerminalStatusItem(slave);
        item->showStatus("Starting\xe2\x80\xa6");
        item->showStatus("Starting\xe2\x80\xa6");  // unchanged: not shown again
        item->showStatus("Running");
        // The title sequence up to its bell and the clear-screen sequence vanish whole, while the
        // newline becomes a space, which leaves "bad file next".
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
    EXPECT_EQ(drain(fds[0]), "");
    ::close(fds[0]);
}

}  // namespace
}  // namespace panelwick
