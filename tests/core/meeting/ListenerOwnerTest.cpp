#include "core/meeting/ListenerOwner.hpp"

#include <gtest/gtest.h>

#include <string>

namespace panelwick {
namespace {

// Rows as the kernel prints them; 8124 is 1FBC, 41234 is A112.
const std::string header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(ListenerOwner, FindsTheServersSideOfOurConnection) {
    const std::string table =
        header +
        "   0: 0100007F:1FBC 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 11 1 0 100 0 0 10 0\n"
        "   1: 0100007F:A112 0100007F:1FBC 01 00000000:00000000 00:00000000 00000000  1000        0 12 1 0 20 4 30 10 -1\n"
        "   2: 0100007F:1FBC 0100007F:A112 01 00000000:00000000 00:00000000 00000000  1001        0 13 1 0 20 4 30 10 -1\n";
    EXPECT_EQ(ListenerOwner::find(table, 8124, 41234), 1001u);  // not our own side, not the listening row
    EXPECT_EQ(ListenerOwner::find(table, 8124, 41235), std::nullopt);
    EXPECT_EQ(ListenerOwner::find(table, 8125, 41234), std::nullopt);
    EXPECT_EQ(ListenerOwner::find("", 8124, 41234), std::nullopt);
}

TEST(ListenerOwner, ReadsBothByteOrdersAndMappedAddresses) {
    const struct {
        const char* row;
        std::optional<std::uint32_t> owner;
        const char* why;
    } cases[] = {
        {"0: 7F000001:1FBC 7F000001:A112 01 0:0 0:0 0 0 0 1", 0, "the other byte order"},
        {"0: 0000000000000000FFFF00000100007F:1FBC 0000000000000000FFFF00000100007F:A112 01 0:0 0:0 0 33 0 1", 33,
         "an IPv6 listener taking IPv4"},
        {"0: 0201A8C0:1FBC 0100007F:A112 01 0:0 0:0 0 5 0 1", std::nullopt, "not the loopback address"},
        {"0: 00000000000000000000000001000000:1FBC 00000000000000000000000001000000:A112 01 0:0 0:0 0 5 0 1",
         std::nullopt, "IPv6 loopback is not where we connect"},
        {"0: 0100007F:1FBC 0100007F:A112 01 0:0 0:0 0 x 0 1", std::nullopt, "an owner that is no number"},
        {"0: 0100007F:1FBC 0100007F:A112 01", std::nullopt, "a cut row"},
        {"0: 0100007F:01FBC 0100007F:A112 01 0:0 0:0 0 5 0 1", std::nullopt, "a port of five digits"},
    };
    for (const auto& c : cases) EXPECT_EQ(ListenerOwner::find(c.row, 8124, 41234), c.owner) << c.why;
}

}  // namespace
}  // namespace panelwick
