/*
 * Checks the two files AgentLog keeps in its folder: log() writes to agent.log and repeats the
 * text on an error descriptor, while record() writes to actions.log alone. The fixture supplies a
 * temporary home, a clock held in a variable and a temporary file in place of standard error, so
 * whole outputs can be compared exactly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "agent/shell/AgentLog.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::TempHome;

class AgentLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp writes the final name over the X characters, so this must be a writable array
        // and errPath is copied from it afterwards.
        char pattern[] = "/tmp/panelwick-stderr-XXXXXX";
        errFD = ::mkstemp(pattern);
        errPath = pattern;
    }
    void TearDown() override {
        ::close(errFD);
        ::unlink(errPath.c_str());
    }
    std::string errorOutput() { return TempHome::read(errPath).value_or(""); }

    TempHome home;
    // Several levels deep and not created here, so the log has to make the whole path itself.
    fs::path folder = home.root() / "state" / "deep" / "QVX-Panelwick";
    system_clock::time_point now = sys_days{2026y / 3 / 1} + 9h + 15min;
    int errFD = -1;
    std::string errPath;
};

TEST_F(AgentLogTest, AgentLinesGoToTheFileAndStandardError) {
    AgentLog log(folder.string(), [this] { return now; }, errFD);
    ASSERT_FALSE(fs::exists(folder));
    log.log("Quillaby dev");
    now += 2s;
    // A line break inside a message survives, but the continuation is indented by two spaces and
    // only the first line gets a time in the file.
    log.log("Networks: wlan0\n  eth0");
    EXPECT_EQ(TempHome::read(folder / "agent.log"),
              "2026-03-01T09:15:00Z  Quillaby dev\n"
              "2026-03-01T09:15:02Z  Networks: wlan0\n  eth0\n");
    EXPECT_EQ(errorOutput(), "Quillaby dev\nNetworks: wlan0\n  eth0\n");
}

TEST_F(AgentLogTest, ActionLinesAppendAndNeverReplace) {
    AgentLog log(folder.string(), [this] { return now; }, errFD);
    TempHome::write(folder / "actions.log", "earlier line\n");
    log.record("local", "volume 40", "ok");
    log.record("Pixel (0123456789abcdef)", "refused", "locked");
    EXPECT_EQ(TempHome::read(folder / "actions.log"),
              "earlier line\n"
              "2026-03-01T09:15:00Z  local  volume 40  ok\n"
              "2026-03-01T09:15:00Z  Pixel (0123456789abcdef)  refused  locked\n");
    // A log that held the file open would write on to the removed one; the next line must land in
    // a new file.
    fs::remove(folder / "actions.log");
    log.record("this computer", "trust network", "ok");
    EXPECT_EQ(TempHome::read(folder / "actions.log"), "2026-03-01T09:15:00Z  this computer  trust network  ok\n");
    EXPECT_EQ(errorOutput(), "");
}

// In record() the line feed, carriage return and escape character each become one space, so an
// entry stays on one line. log() keeps the line feed but indents what follows, so a forged time
// never stands at the start of a line.
TEST_F(AgentLogTest, OutsideTextCannotAddLines) {
    AgentLog log(folder.string(), [this] { return now; }, errFD);
    log.record("Evil\n2026-01-01T00:00:00Z  local  lock the computer  ok\r", "light Desk\x1b[1A off", "ok");
    log.log("Launcher: not found on this computer: x\n2026-01-01T00:00:00Z  forged\r");
    EXPECT_EQ(TempHome::read(folder / "actions.log"),
              "2026-03-01T09:15:00Z  Evil 2026-01-01T00:00:00Z  local  lock the computer  ok   light Desk [1A off  ok\n");
    EXPECT_EQ(TempHome::read(folder / "agent.log"),
              "2026-03-01T09:15:00Z  Launcher: not found on this computer: x\n  2026-01-01T00:00:00Z  forged \n");
}

TEST_F(AgentLogTest, AnUnwritableFolderLosesTheLineQuietly) {
    // A plain file stands where a parent folder is needed, so the log folder cannot be created.
    TempHome::write(home.root() / "state" / "file", "x");
    AgentLog log((home.root() / "state" / "file" / "logs").string(), [this] { return now; }, errFD);
    log.log("still on standard error");
    log.record("local", "volume 1", "ok");
    EXPECT_EQ(errorOutput(), "still on standard error\n");
}

}  // namespace
}  // namespace panelwick
