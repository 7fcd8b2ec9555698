#include "core/meeting/ListenerOwner.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace panelwick::ListenerOwner {

namespace {

// The whole text must be digits of the base: from_chars stops at the first other character, and
// the end check then refuses the rest.
std::optional<std::uint64_t> number(std::string_view text, int base) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// 127.0.0.1 as the kernel prints it: one 32-bit word in the machine's byte order, so either
// order is taken; in tcp6 as the IPv4-mapped address.
bool isLoopback(std::string_view address) {
    if (address.size() == 32) {
        // The mapped prefix also depends on byte order, so both spellings are accepted; the last
        // eight digits are then checked as a plain IPv4 word.
        const std::string_view prefix = address.substr(0, 24);
        if (prefix != "0000000000000000FFFF0000" && prefix != "00000000000000000000FFFF") return false;
        address = address.substr(24);
    }
    if (address.size() != 8) return false;
    const auto word = number(address, 16);
    return word && (*word == 0x0100007F || *word == 0x7F000001);
}

bool names(std::string_view endpoint, std::uint16_t port) {
    const auto colon = endpoint.find(':');
    if (colon == std::string_view::npos || !isLoopback(endpoint.substr(0, colon))) return false;
    const std::string_view portText = endpoint.substr(colon + 1);
    // Ports are four hex digits, so 8124 appears as 1FBC.
    if (portText.size() != 4) return false;
    const auto value = number(portText, 16);
    return value && *value == port;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    // Stops at eight fields, as the user id at index 7 is the last one needed.
    while (at < line.size() && out.size() < 8) {
        while (at < line.size() && line[at] == ' ') ++at;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

}  // namespace

std::optional<std::uint32_t> find(std::string_view table, std::uint16_t localPort, std::uint16_t remotePort) {
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        const std::string_view line = table.substr(0, end);
        // The min keeps a last line without a newline from stepping past the end.
        table.remove_prefix(std::min(end + 1, table.size()));
        // sl local rem st queues timer retransmits uid ...
        const auto f = fields(line);
        // The size test comes first, since it makes f[1], f[2] and f[7] valid to read.
        if (f.size() < 8 || !names(f[1], localPort) || !names(f[2], remotePort)) continue;
        const auto uid = number(f[7], 10);
        if (uid && *uid <= UINT32_MAX) return static_cast<std::uint32_t>(*uid);
    }
    return std::nullopt;
}

}  // namespace panelwick::ListenerOwner
