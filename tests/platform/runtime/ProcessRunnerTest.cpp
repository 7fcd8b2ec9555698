/*
 * Runs real child processes, mostly short shell scripts, and checks what the runner reports about
 * their end, output and errors. Further tests press on the limits: large input and output, cut
 * output, time limits, and children that ignore signals or leave others behind. Durations get a
 * generous 5 second bound, far below the 30 second sleeps that a failure would wait for. The last
 * test covers the scripted fake used in place of the runner.
 */
#include "platform/runtime/ProcessRunner.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fakes/FakeProcessRunner.hpp"

using namespace std::chrono_literals;

namespace panelwick {
namespace {

using Outcome = ProcessResult::Outcome;
using test::FakeProcessRunner;

// The script travels as a single argument to sh -c. Limits keep the request's defaults unless a
// test sets them.
ProcessRequest shell(std::string script) {
    return {.program = "/bin/sh", .arguments = {"-c", std::move(script)}};
}

struct ProcessRunnerTest : ::testing::Test {
    std::unique_ptr<ProcessRunner> runner = makeLinuxProcessRunner();
};

TEST_F(ProcessRunnerTest, ReportsHowTheChildEnded) {
    struct Case {
        const char* script;
        Outcome outcome;
        int exitCode;
        int signal;
        const char* output;
        const char* errorOutput;
    };
    // A child that exits has signal 0, and one that a signal ends has exit code -1. In the scripts
    // $$ is the shell's own process, so the signal hits the direct child. If SIGPIPE were ignored
    // there, that shell would carry on and exit normally. The cat case ends only because its input
    // reaches end of file.
    const Case cases[] = {
        {"echo hello", Outcome::exited, 0, 0, "hello\n", ""},
        {"echo out; echo err >&2; exit 3", Outcome::exited, 3, 0, "out\n", "err\n"},
        {"printf 'no newline'", Outcome::exited, 0, 0, "no newline", ""},
        {"kill -9 $$", Outcome::signalled, -1, SIGKILL, "", ""},
        {"kill -PIPE $$", Outcome::signalled, -1, SIGPIPE, "", ""},  // default handling in the child
        {"cat", Outcome::exited, 0, 0, "", ""},                       // standard input is empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto result = runner->run(shell(c.script));
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errorOutput, c.errorOutput);
        EXPECT_EQ(result.succeeded(), c.outcome == Outcome::exited && c.exitCode == 0);
    }
}

TEST_F(ProcessRunnerTest, ArgumentsReachTheProgramUntouchedByAnyShell) {
    // echo joins its arguments with single spaces, so the double space survives only if "a  b"
    // arrives as one argument.
    auto result = runner->run({.program = "/bin/echo", .arguments = {"a  b", "$HOME", ";", "*", "`id`"}});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "a  b $HOME ; * `id`\n");
}

TEST_F(ProcessRunnerTest, ProgramNamesAreLookedUpInPath) {
    auto result = runner->run({.program = "sh", .arguments = {"-c", "exit 4"}});
    // Exit code 4 shows that the shell found through PATH really ran the script.
    EXPECT_EQ(result.outcome, Outcome::exited);
    EXPECT_EQ(result.exitCode, 4);
}

TEST_F(ProcessRunnerTest, AbsentToolsFailToStart) {
    // A missing path, a name not found in PATH, a file that is normally not executable, and an
    // empty name. Each counts as not started, not as a child that exited with an error code.
    for (const char* program : {"/nonexistent/panelwick-tool", "panelwick-no-such-tool", "/etc/hostname", ""}) {
        SCOPED_TRACE(program);
        auto result = runner->run({.program = program});
        EXPECT_EQ(result.outcome, Outcome::notStarted);
        EXPECT_FALSE(result.failure.empty());
        EXPECT_FALSE(result.succeeded());
    }
}

TEST_F(ProcessRunnerTest, InputIsFedWhileOutputIsRead) {
    // Far more than a pipe holds, both ways: writing all input before reading would stall.
    std::string input(4 << 20, 'x');
    for (std::size_t i = 0; i < input.size(); i += 1000) input[i] = '\n';
    auto request = shell("cat");
    request.input = input;
    // 8 MiB leaves room for the 4 MiB that come back, so nothing is cut.
    request.outputLimit = 8 << 20;
    auto result = runner->run(request);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output.size(), input.size());
    // Compared as a plain truth value, so a mismatch does not print megabytes of text.
    EXPECT_TRUE(result.output == input);
    EXPECT_FALSE(result.outputCut);
}

TEST_F(ProcessRunnerTest, AChildThatIgnoresItsInputDoesNotHurtUs) {
    auto request = shell("exit 0");
    // 1 MiB is more than a pipe holds by default, so the runner is still writing when the child
    // exits and the write hits a closed pipe.
    request.input = std::string(1 << 20, 'y');
    auto result = runner->run(request);
    EXPECT_TRUE(result.succeeded());
    // The SIGPIPE from writing to it was not left pending for this thread.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(ProcessRunnerTest, OutputIsCutAtTheLimitAndTheChildStillFinishes) {
    // The script writes 1,000,000 bytes to output and 300,000 to errors. The runner must go on
    // reading and dropping what exceeds the limit, or the child would block on a full pipe and
    // never reach exit 5.
    auto request = shell("yes | head -c 1000000; yes | head -c 300000 >&2; exit 5");
    request.outputLimit = 1000;
    auto result = runner->run(request);
    EXPECT_EQ(result.outcome, Outcome::exited);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(result.output.size(), 1000u);
    EXPECT_EQ(result.output.substr(0, 4), "y\ny\n");
    EXPECT_TRUE(result.outputCut);
    // The limit applies to each stream by itself; the two do not share it.
    EXPECT_EQ(result.errorOutput.size(), 1000u);
    EXPECT_TRUE(result.errorOutputCut);
}

TEST_F(ProcessRunnerTest, OutputExactlyAtTheLimitIsNotCut) {
    auto request = shell("printf 12345");
    request.outputLimit = 5;
    auto result = runner->run(request);
    EXPECT_EQ(result.output, "12345");
    // The flag says that bytes were lost, not that the limit was reached.
    EXPECT_FALSE(result.outputCut);
}

TEST_F(ProcessRunnerTest, TimeLimitEndsTheChildAndWhatItStarted) {
    auto request = shell("echo begun; sleep 30; echo never");
    request.timeLimit = 200ms;
    auto started = std::chrono::steady_clock::now();
    auto result = runner->run(request);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.outcome, Outcome::timedOut);
    EXPECT_EQ(result.signal, SIGTERM);
    // What came before the time limit is kept.
    EXPECT_EQ(result.output, "begun\n");
    EXPECT_LT(took, 5s);  // the sleep got the signal too, or its open output would hold us
}

TEST_F(ProcessRunnerTest, AChildIgnoringSigtermIsKilledAfterTheGrace) {
    // An ignored signal stays ignored in programs the shell starts, so the sleep does not react to
    // SIGTERM either. SIGTERM comes at about 100 ms and SIGKILL another 100 ms later.
    auto request = shell("trap '' TERM; sleep 30");
    request.timeLimit = 100ms;
    request.killGrace = 100ms;
    auto started = std::chrono::steady_clock::now();
    auto result = runner->run(request);
    EXPECT_EQ(result.outcome, Outcome::timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(ProcessRunnerTest, ABackgroundLeftoverHoldingTheOutputStopsTheWaitAtTheLimit) {
    // The shell exits at once, but the sleep it left behind holds the output pipe open, so end of
    // file does not come. The time limit ends the wait, and the result still tells of the shell's
    // own exit, not of a timeout.
    auto request = shell("sleep 30 & echo started");
    request.timeLimit = 200ms;
    auto started = std::chrono::steady_clock::now();
    auto result = runner->run(request);
    EXPECT_EQ(result.outcome, Outcome::exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(ProcessRunnerTest, OurOpenDescriptorsAreNotInherited) {
    int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    // Numbers 0 to 2 are the standard streams, which are open in the child anyway and would prove
    // nothing.
    ASSERT_GE(fd, 3);
    auto n = std::to_string(fd);
    auto result = runner->run(shell("if [ -e /proc/self/fd/" + n + " ]; then echo open; else echo closed; fi"));
    ::close(fd);
    EXPECT_EQ(result.output, "closed\n");
}

TEST(FakeProcessRunner, RecordsRequestsAndAnswersAsScripted) {
    FakeProcessRunner fake;
    // Until an answer is set, the fake reports that the program did not start.
    EXPECT_EQ(fake.run({.program = "xdg-open"}).outcome, Outcome::notStarted);
    fake.answer = [](const ProcessRequest& r) { return FakeProcessRunner::exited(0, r.arguments.at(0)); };
    EXPECT_EQ(fake.run({.program = "echo", .arguments = {"hi"}}).output, "hi");
    // The request made before an answer was set is recorded too.
    ASSERT_EQ(fake.requests().size(), 2u);
    EXPECT_EQ(fake.requests()[1].program, "echo");
}

}  // namespace
}  // namespace panelwick
