#include <gtest/gtest.h>

#include "core/base/LogText.hpp"

namespace panelwick {
namespace {

using namespace std::chrono;
const system_clock::time_point march1 = sys_days{2026y / 3 / 1} + 9h + 15min + 0s + 999ms;

TEST(LogText, TimestampIsUTCToTheSecond) {
    EXPECT_EQ(LogText::timestamp(march1), "2026-03-01T09:15:00Z");
    EXPECT_EQ(LogText::timestamp(system_clock::time_point{}), "1970-01-01T00:00:00Z");
}

TEST(LogText, MessagesCannotForgeOrHideLines) {
    struct Case {
        const char* name;
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"plain", "Running", "Running"},
        {"two lines", "a\nb", "a\n  b"},
        {"indented continuation kept", "Networks: wlan0\n  eth0", "Networks: wlan0\n  eth0"},
        {"forged entry", "x\n2026-03-01T09:15:00Z  Paired", "x\n  2026-03-01T09:15:00Z  Paired"},
        {"trailing line feed", "a\n", "a\n  "},
        {"carriage return", "ok\rrefused", "ok refused"},
        {"escape sequence", "a\x1b[2Kb", "a [2Kb"},
        {"tab stays", "a\tb", "a\tb"},
        {"delete and C1", "a\x7f" "b\xc2\x85" "c", "a b c"},
        {"line separator", "a\xe2\x80\xa8" "b", "a b"},
        {"invalid UTF-8 repaired", "a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"other Unicode kept", "caf\xc3\xa9 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xf0\x9f\x8e\xb5"},
    };
    for (const auto& k : cases) EXPECT_EQ(LogText::message(k.in), k.want) << k.name;
    EXPECT_EQ(LogText::agentLine(march1, "Config reloaded"), "2026-03-01T09:15:00Z  Config reloaded");
}

TEST(LogText, FieldsStayOnOneLine) {
    EXPECT_EQ(LogText::field("Pixel\n2026-03-01T09:15:00Z  x"), "Pixel 2026-03-01T09:15:00Z  x");
    EXPECT_EQ(LogText::field("a\rb\tc\x1b" "d\xe2\x80\xa9" "e"), "a b c d e");
    EXPECT_EQ(LogText::field("Ana\xe2\x80\x99s iPad (0123456789abcdef)"), "Ana\xe2\x80\x99s iPad (0123456789abcdef)");
    EXPECT_EQ(LogText::field("\xc0"), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace panelwick
