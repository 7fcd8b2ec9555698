/*
 * Checks three parsers for the text Linux gives under /proc: a process's stat line, loadavg, and
 * the Tgid line of status. Each takes the text as an argument, so the tables need no running
 * process. A malformed field gives nullopt for the whole result instead of a partly filled one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/apps/ProcessStat.hpp"

namespace panelwick {
namespace {

// The fields after the command name up to the start time (field 22), which is `start`.
std::string line(std::string_view name, std::string_view state, std::string_view start) {
    // Counted from the state as the first, the parent is the second field after the name and the
    // start time the twentieth. Adding or removing a number before the start time would shift what
    // the parser reads.
    return "4242 (" + std::string(name) + ") " + std::string(state) +
           " 1 4242 4242 0 -1 4194560 3080 0 0 0 4 1 0 0 20 0 1 0 " + std::string(start) +
           " 12345678 1234 18446744073709551615 1 1 0 0 0 0 65536 3670020 1266777851 0 0 0 17 2 0 0 0 0 0\n";
}

TEST(ProcessStat, ReadsStateParentAndStartTimeAfterTheLastParenthesis) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<ProcessStat> stat;
    };
    // A command name may itself hold parentheses and spaces. For "a) S 1 (b", reading on from the
    // first closing parenthesis would give the believable but wrong S, 1 and 0; the last one gives
    // R, 1 and 77. The limits are tried on both sides: 18446744073709551615 is the largest 64-bit
    // start time and one more is refused, as is a parent of 2147483648, one past the largest int.
    const Case cases[] = {
        {"a sleeping shell", line("bash", "S", "987654"), ProcessStat{'S', 1, 987654}},
        {"a zombie", line("bash", "Z", "1"), ProcessStat{'Z', 1, 1}},
        {"started at boot", line("init", "S", "0"), ProcessStat{'S', 1, 0}},
        {"largest start time", line("x", "R", "18446744073709551615"), ProcessStat{'R', 1, 18446744073709551615u}},
        {"name with spaces and parentheses", line("a) S 1 (b", "R", "77"), ProcessStat{'R', 1, 77}},
        {"empty name", line("", "D", "5"), ProcessStat{'D', 1, 5}},
        {"no line feed at the end", line("x", "S", "9").substr(0, line("x", "S", "9").size() - 1), ProcessStat{'S', 1, 9}},
        {"exactly twenty fields", "1 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 33", ProcessStat{'S', 1, 33}},
        {"nineteen fields", "1 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0", std::nullopt},
        {"fields on a second line do not count", "1 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0\n33", std::nullopt},
        {"no parenthesis", "1 x S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 33", std::nullopt},
        {"two-letter state", line("x", "SS", "9"), std::nullopt},
        {"negative start", line("x", "S", "-9"), std::nullopt},
        {"signed start", line("x", "S", "+9"), std::nullopt},
        {"start not a number", line("x", "S", "9a"), std::nullopt},
        {"start past 64 bits", line("x", "S", "18446744073709551616"), std::nullopt},
        {"no parent", "1 (x) S 0 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 33", ProcessStat{'S', 0, 33}},
        {"parent not a number", "1 (x) S 1x 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 33", std::nullopt},
        {"parent past an int", "1 (x) S 2147483648 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 33", std::nullopt},
        {"empty", "", std::nullopt},
        {"only the name", "(x)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessStat::parse(c.text), c.stat) << c.what;
}

TEST(ProcessStat, TheLastPidIsTheFifthFieldOfLoadavg) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> pid;
    };
    // The line must have exactly five fields with one space between them, and the fourth must
    // contain a slash. A doubled space or a sixth field therefore refuses the text, while a pid of
    // 0 is accepted.
    const Case cases[] = {
        {"0.58 3.55 4.52 1/188 3433\n", 3433},
        {"0.00 0.00 0.00 0/1 0", 0},
        {"12.00 9.10 8.00 15/2048 4194304\n", 4194304},
        {"0.58 3.55 4.52 1/188 3433 7\n", std::nullopt},
        {"0.58 3.55 4.52 1/188\n", std::nullopt},
        {"0.58 3.55 4.52 188 3433\n", std::nullopt},
        {"0.58 3.55 4.52 1/188 -3\n", std::nullopt},
        {"0.58 3.55 4.52 1/188 34x\n", std::nullopt},
        {"0.58  3.55 4.52 1/188 3433\n", std::nullopt},
        {"0.58 3.55 4.52 1/188 \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lastPidOfLoadavg(c.text), c.pid) << c.text;
}

TEST(ProcessStat, TheThreadGroupIsTheTgidLineOfStatus) {
    const std::string process = "Name:\tcalc\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t4242\nNgid:\t0\nPid:\t4242\n";
    // A thread has its own Pid, 4250, but the Tgid of its process, 4242, so both texts must lead
    // to the same number.
    const std::string thread = "Name:\tworker\nTgid:\t4242\nPid:\t4250\n";
    const struct {
        std::string text;
        std::optional<std::uint64_t> tgid;
    } cases[] = {
        {process, 4242},
        {thread, 4242},
        {"Name:\tx\nTgid:\t17", 17},  // no line end
        {"Name:\tTgid:\t5\nPid:\t5\n", std::nullopt},  // only at a line's start
        {"Tgid:\t\n", std::nullopt},
        {"Tgid:\t12a\n", std::nullopt},
        {"Tgid:\t-3\n", std::nullopt},
        {"", std::nullopt},
    };
    // The value must be digits up to the line feed or the end of the text; an empty, signed or
    // mixed one gives nullopt.
    for (const auto& c : cases) EXPECT_EQ(threadGroupOfStatus(c.text), c.tgid) << c.text;
}

}  // namespace
}  // namespace panelwick
