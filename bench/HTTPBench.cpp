// The head search resumes where the previous read ended, so a head that trickles in a
// byte at a time costs time linear in its length, not quadratic.
#include <benchmark/benchmark.h>

#include <string>

#include "core/http/HTTP.hpp"

namespace {

// Pads X-Pad so the head, blank line included, is exactly `length` bytes: for 512, the 45 bytes
// before the padding and the 4 after it leave 463 letters. The guard keeps the unsigned
// subtraction from wrapping, so a length under 49 still gives a valid 49-byte head.
std::string headOf(std::size_t length) {
    std::string head = "GET / HTTP/1.1\r\nHost: localhost:8442\r\nX-Pad: ";
    head.append(length > head.size() + 4 ? length - head.size() - 4 : 0, 'a');
    return head + "\r\n\r\n";
}

void HeadArrivingByteByByte(benchmark::State& state) {
    const std::string head = headOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Kept across the calls of one arrival and reset for the next. Resetting it inside the
        // inner loop would make each call search from the start again.
        std::size_t scanned = 0;
        std::optional<std::size_t> end;
        for (std::size_t have = 1; have <= head.size() && !end; ++have)
            end = panelwick::HTTPRequest::findHeadEnd(std::string_view(head).substr(0, have), scanned);
        benchmark::DoNotOptimize(end);
    }
    // Gives the linear fit its N, the head length in bytes.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(HeadArrivingByteByByte)->RangeMultiplier(2)->Range(512, 8192)->Complexity(benchmark::oN);

void ParseTypicalHead(benchmark::State& state) {
    const std::string head =
        "GET /ws HTTP/1.1\r\nHost: mymac.local:8443\r\nOrigin: https://mymac.local:8443\r\n"
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: qvx_device=0123456789abcdefghijklmnopqrstuvwxyzABCDEFG\r\n"
        "User-Agent: Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)";
    for (auto _ : state) benchmark::DoNotOptimize(panelwick::HTTPRequest::parse(head));
}
BENCHMARK(ParseTypicalHead);

}  // namespace
