// Reading the configuration: the default file, and the hostile shapes a hand-edited file
// can take. Each must be read or refused well under a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config/Config.hpp"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

std::string defaultFile() {
    const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "resources" / "panelwick.yaml";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses and reports in the counters whether the text was refused.
void parseEach(benchmark::State& state, const std::string& text) {
    bool refused = false;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(panelwick::ConfigLoader::parse(text));
            refused = false;
        } catch (const panelwick::ConfigError&) {
            refused = true;
        }
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DefaultFile(benchmark::State& state) { parseEach(state, defaultFile()); }
BENCHMARK(BM_DefaultFile);

// One megabyte of opening brackets.
void BM_DeepFlowNesting(benchmark::State& state) {
    parseEach(state, "launcher: " + std::string(kMegabyte, '['));
}
BENCHMARK(BM_DeepFlowNesting)->Unit(benchmark::kMillisecond);

// Nested as deep as is allowed, then a megabyte of list items: the costliest nesting
// that is still read.
void BM_DeepestAllowedThenWide(benchmark::State& state) {
    std::string text = "extra: " + std::string(31, '[');
    while (text.size() < kMegabyte) text += "a, ";
    text += "a" + std::string(31, ']') + "\n";
    parseEach(state, text);
}
BENCHMARK(BM_DeepestAllowedThenWide)->Unit(benchmark::kMillisecond);

// A megabyte of block mappings, each indented one step more than the last.
void BM_DeepBlockNesting(benchmark::State& state) {
    std::string text;
    for (std::size_t i = 0; text.size() < kMegabyte; ++i) text += std::string(i, ' ') + "k:\n";
    parseEach(state, text);
}
BENCHMARK(BM_DeepBlockNesting)->Unit(benchmark::kMillisecond);

// "Billion laughs": ten levels of lists of aliases to the level below, named by launcher,
// padded to a megabyte with further levels under an unknown key.
void BM_AliasBomb(benchmark::State& state) {
    std::string text = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; text.size() < kMegabyte; ++i) {
        text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) text += (j ? ", *l" : "*l") + std::to_string(i - 1);
        text += "]\n";
    }
    text += "launcher: *l9\nswitcher: {hide: *l9}\n";
    parseEach(state, text);
}
BENCHMARK(BM_AliasBomb)->Unit(benchmark::kMillisecond);

// A half-megabyte text named by a hundred thousand launcher entries: fifty gigabytes if
// every copy were made.
void BM_AliasedLongText(benchmark::State& state) {
    std::string text = "long: &s " + std::string(kMegabyte / 2, 'x') + "\nlauncher: [*s";
    while (text.size() < kMegabyte) text += ", *s";
    text += "]\n";
    parseEach(state, text);
}
BENCHMARK(BM_AliasedLongText)->Unit(benchmark::kMillisecond);

// A thousand-deep chain of merges, merged into every one of many pinned buttons.
void BM_MergeChains(benchmark::State& state) {
    std::string text = "m0: &m0 {id: b, label: B, action: {type: media, command: next}}\n";
    for (int i = 1; i <= 1000; ++i) {
        text += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: [*m" + std::to_string(i - 1) +
                ", *m" + std::to_string(i - 1) + "]}\n";
    }
    text += "media: {player: spotify}\npinned:\n";
    while (text.size() < kMegabyte) text += "  - <<: *m1000\n";
    parseEach(state, text);
}
BENCHMARK(BM_MergeChains)->Unit(benchmark::kMillisecond);

}  // namespace
