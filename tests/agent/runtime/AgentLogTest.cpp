/*
 * Exercises AgentLog, which keeps two text files in one folder: log writes to agent.log and to
 * standard error, record to actions.log alone. The clock, the descriptor used as standard error
 * and the size limit are handed in, so stamps, output and the move to a ".1" file can be checked
 * exactly. The folder is made by the first write, and a write that fails is not reported to the
 * caller.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "agent/runtime/AgentLog.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::TempHome;

class AgentLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkstemp puts the final name in place of the X characters.
        // errPath may therefore be set only after the call.
        char pattern[] = "/tmp/panelwick-stderr-XXXXXX";
        errFD = ::mkstemp(pattern);
        errPath = pattern;
    }
    void TearDown() override {
        ::close(errFD);
        ::unlink(errPath.c_str());
    }
    // Reads through the path and not through errFD, so the position at which the log writes is
    // left alone.
    std::string errorOutput() { return TempHome::read(errPath).value_or(""); }

    TempHome home;
    fs::path folder = home.root() / "state" / "deep" / "QVX-Panelwick";
    // The logs get a function that reads this member, so moving it between two calls changes the
    // next stamp.
    system_clock::time_point now = sys_days{2026y / 3 / 1} + 9h + 15min;
    int errFD = -1;
    std::string errPath;
};

TEST_F(AgentLogTest, AgentLinesGoToTheFileAndStandardError) {
    AgentLog log(folder.string(), [this] { return now; }, errFD);
    ASSERT_FALSE(fs::exists(folder));
    log.log("Quillaby dev");
    now += 2s;
    // The second line already begins with two spaces and is not indented further. Standard error
    // gets the same text without the stamp.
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
    // The next record makes the file anew, so the log cannot be holding on to a descriptor of the
    // removed one.
    fs::remove(folder / "actions.log");
    log.record("this computer", "trust network", "ok");
    EXPECT_EQ(TempHome::read(folder / "actions.log"), "2026-03-01T09:15:00Z  this computer  trust network  ok\n");
    EXPECT_EQ(errorOutput(), "");
}

TEST_F(AgentLogTest, OutsideTextCannotAddLines) {
    AgentLog log(folder.string(), [this] { return now; }, errFD);
    // In an action line the line break, the carriage return and the escape character each become
    // one space, so one call stays one line. The three spaces after "ok" are the replaced carriage
    // return plus the two-space separator.
    log.record("Evil\n2026-01-01T00:00:00Z  local  lock the computer  ok\r", "light Desk\x1b[1A off", "ok");
    // Agent lines may span several lines, so here the break is kept and the next line is indented
    // by two spaces. A stamp inside the text thus never stands at the start of a line.
    log.log("Launcher: not found on this computer: x\n2026-01-01T00:00:00Z  forged\r");
    EXPECT_EQ(TempHome::read(folder / "actions.log"),
              "2026-03-01T09:15:00Z  Evil 2026-01-01T00:00:00Z  local  lock the computer  ok   light Desk [1A off  ok\n");
    EXPECT_EQ(TempHome::read(folder / "agent.log"),
              "2026-03-01T09:15:00Z  Launcher: not found on this computer: x\n  2026-01-01T00:00:00Z  forged \n");
}

TEST_F(AgentLogTest, TheLogsArePrivateAlsoWhenAnEarlierVersionMadeThemOpen) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    TempHome::write(folder / "actions.log", "old\n");
    fs::permissions(folder / "actions.log", fs::perms(0644));
    AgentLog log(folder.string(), [this] { return now; }, errFD);
    // This writes agent.log only, yet actions.log is tightened as well: the modes of both files
    // are put right, not just that of the one in use.
    log.log("started");
    auto mode = [](const fs::path& p) { return static_cast<int>(fs::status(p).permissions() & fs::perms::all); };
    EXPECT_EQ(mode(folder), 0700);
    EXPECT_EQ(mode(folder / "actions.log"), 0600);
    EXPECT_EQ(mode(folder / "agent.log"), 0600);

    // A fresh folder is made private from the start.
    const fs::path fresh = home.root() / "fresh";
    AgentLog(fresh.string(), [this] { return now; }, errFD).record("local", "volume 1", "ok");
    EXPECT_EQ(mode(fresh), 0700);
    EXPECT_EQ(mode(fresh / "actions.log"), 0600);
}

TEST_F(AgentLogTest, AFullLogMovesAsideWholeAndANewOneStarts) {
    // Lines of 42 bytes; three fit under 128.
    AgentLog log(folder.string(), [this] { return now; }, errFD, 128);
    // Three lines make 126 bytes and a fourth would make 168. So 3 moves 0 to 2 aside, and 6 moves
    // 3 to 5 aside over them: one older file is kept, and the oldest lines are lost.
    for (int i = 0; i < 7; ++i) log.record("local", "volume " + std::to_string(i), "ok");
    const std::string line = "2026-03-01T09:15:00Z  local  volume N  ok\n";
    auto lines = [&](std::initializer_list<int> numbers) {
        std::string out;
        for (int n : numbers) out += std::string(line).replace(line.find('N'), 1, std::to_string(n));
        return out;
    };
    EXPECT_EQ(TempHome::read(folder / "actions.log.1"), lines({3, 4, 5}));
    EXPECT_EQ(TempHome::read(folder / "actions.log"), lines({6}));
    // The agent log keeps its own pair.
    for (int i = 0; i < 5; ++i) log.log("note " + std::string(40, 'x'));
    EXPECT_TRUE(fs::exists(folder / "agent.log.1"));
    EXPECT_LE(fs::file_size(folder / "agent.log"), 128u);
    EXPECT_LE(fs::file_size(folder / "agent.log.1"), 128u);
}

TEST_F(AgentLogTest, AnUnwritableFolderLosesTheLineQuietly) {
    // A plain file stands where a parent folder is needed, so the log folder cannot be made. The
    // agent line still reaches standard error; the action line is lost without an error.
    TempHome::write(home.root() / "state" / "file", "x");
    AgentLog log((home.root() / "state" / "file" / "logs").string(), [this] { return now; }, errFD);
    log.log("still on standard error");
    log.record("local", "volume 1", "ok");
    EXPECT_EQ(errorOutput(), "still on standard error\n");
}

}  // namespace
}  // namespace panelwick
