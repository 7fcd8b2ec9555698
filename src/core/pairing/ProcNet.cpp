/*
 * Picks one gateway or one hardware address out of the Linux kernel's text tables. Both readers go
 * line by line, split each line into words and skip rows that lack the expected shape, which also
 * disposes of the heading row. They keep no state between calls. The address gateway returns has
 * the dotted form that hardwareAddress compares against.
 */
#include "core/pairing/ProcNet.hpp"

#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/pairing/NetworkPolicy.hpp"

namespace panelwick::ProcNet {

namespace {

// Route flags (linux/route.h) and neighbour flags (linux/if_arp.h).
constexpr std::uint32_t routeUp = 0x0001;
constexpr std::uint32_t routeGateway = 0x0002;
constexpr std::uint32_t arpComplete = 0x02;

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        // Blanks at the end of a line leave an empty run, which is not a word.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <typename Each>
void forEachLine(std::string_view text, Each each) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        each(text.substr(start, stop - start));
        start = stop + 1;
    }
}

template <typename Number>
std::optional<Number> parse(std::string_view text, int base) {
    if (text.empty()) return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops without an error at the first foreign character, so the end is checked too:
    // in base 16 "0x2" would otherwise read as 0.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The kernel prints an IPv4 address as the 32-bit word in host byte order, in hex.
std::optional<std::uint32_t> addressWord(std::string_view hex) {
    if (hex.size() != 8) return std::nullopt;
    return parse<std::uint32_t>(hex, 16);
}

// Laid back into memory, the word's bytes are the address in network order.
std::string dotted(std::uint32_t word) {
    unsigned char bytes[4];
    std::memcpy(bytes, &word, sizeof bytes);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

}  // namespace

std::optional<std::string> gateway(std::string_view routeTable, std::string_view interface) {
    std::optional<std::string> best;
    std::uint32_t bestMetric = std::numeric_limits<std::uint32_t>::max();
    forEachLine(routeTable, [&](std::string_view line) {
        // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
        const auto f = fields(line);
        // The columns after the mask are not used, so 8 words are enough.
        if (f.size() < 8 || f[0] != interface) return;
        const auto destination = addressWord(f[1]);
        const auto via = addressWord(f[2]);
        const auto flags = parse<std::uint32_t>(f[3], 16);
        const auto metric = parse<std::uint32_t>(f[6], 10);
        const auto mask = addressWord(f[7]);
        if (!destination || !via || !flags || !metric || !mask) return;
        if (*destination != 0 || *mask != 0 || *via == 0) return;
        if ((*flags & (routeUp | routeGateway)) != (routeUp | routeGateway)) return;
        // Testing best first lets a row with the largest possible metric win when it is alone.
        // With metrics 600, 100 and 100 the second row is kept: it beats 600, and the third only
        // ties.
        if (best && *metric >= bestMetric) return;
        best = dotted(*via);
        bestMetric = *metric;
    });
    return best;
}

std::optional<std::string> hardwareAddress(std::string_view arpTable, std::string_view address,
                                           std::string_view interface) {
    std::optional<std::string> found;
    forEachLine(arpTable, [&](std::string_view line) {
        if (found) return;
        // IP address, HW type, Flags, HW address, Mask, Device
        const auto f = fields(line);
        // The heading splits into nine words and falls out here.
        if (f.size() != 6 || f[0] != address || f[5] != interface) return;
        std::string_view flagText = f[2];
        // parse takes no prefix, so 0x2 must become 2 first.
        if (flagText.starts_with("0x") || flagText.starts_with("0X")) flagText.remove_prefix(2);
        const auto flags = parse<std::uint32_t>(flagText, 16);
        if (!flags || !(*flags & arpComplete)) return;
        auto hardware = NetworkPolicy::normalisedHardwareAddress(f[3]);
        if (!hardware || *hardware == "00:00:00:00:00:00") return;
        found = std::move(hardware);
    });
    return found;
}

}  // namespace panelwick::ProcNet
