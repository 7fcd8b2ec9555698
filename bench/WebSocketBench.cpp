#include <benchmark/benchmark.h>

#include <string>

#include "core/http/WebSocket.hpp"

namespace {

using namespace panelwick;

// One masked client text frame of the size a dashboard tap sends.
std::string tapFrame() {
    return WebSocket::encodeClient(WebSocket::Opcode::text, R"({"type":"action","id":"media.play_pause"})",
                                   {0x12, 0x34, 0x56, 0x78});
}

// A read that holds many small frames (the last one cut, as reads fall). 64 KB is a
// full socket read; the other sizes show that the time grows linearly.
void BM_DecodeSmallFramesInOneRead(benchmark::State& state) {
    const std::string frame = tapFrame();
    const auto size = static_cast<std::size_t>(state.range(0));
    std::string read;
    while (read.size() + frame.size() <= size) read += frame;
    read.append(frame, 0, size - read.size());
    std::size_t frames = 0;
    for (auto _ : state) {
        WebSocket::Decoder decoder;
        auto decoded = decoder.feed(read);
        frames += decoded.size();
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeSmallFramesInOneRead)->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10);

// The same read arriving while an incomplete frame is held: the buffered path.
void BM_DecodeSmallFramesIn64KReadAfterPartial(benchmark::State& state) {
    const std::string frame = tapFrame();
    std::string read = frame.substr(5);
    while (read.size() + frame.size() <= 65536) read += frame;
    for (auto _ : state) {
        WebSocket::Decoder decoder;
        decoder.feed(std::string_view(frame).substr(0, 5));
        auto decoded = decoder.feed(read);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(read.size()));
}
BENCHMARK(BM_DecodeSmallFramesIn64KReadAfterPartial);

// A state push: one 20 KB text frame.
void BM_Encode20KTextFrame(benchmark::State& state) {
    const std::string text(20 * 1024, 'x');
    for (auto _ : state) {
        auto frame = WebSocket::encode(text);
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Encode20KTextFrame);

}  // namespace
