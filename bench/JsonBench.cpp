/*
 * Times the project's JSON writer against the library's own dump on one realistic message. Both
 * benchmarks build the same value before their loop, so the timings hold serialising alone,
 * without construction. The size of the written text becomes the throughput and a counter.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/base/Json.hpp"

namespace {

using panelwick::json::Value;

// A state message of a busy dashboard: about 13 KB of apps, buttons and documents.
Value bigState() {
    Value apps = Value::array();
    for (int i = 0; i < 40; ++i) {
        // The name carries a two-byte UTF-8 character, so the writers meet text beyond ASCII. Apps
        // 0, 5, 10 and so on have a badge string, the others a null.
        apps.push_back({{"bundleID", "com.example.app" + std::to_string(i)},
                        {"name", "Application n\xC2\xBA" + std::to_string(i)},
                        {"frontmost", i == 0},
                        {"hidden", false},
                        {"badge", i % 5 == 0 ? Value("3") : Value()}});
    }
    Value recent = Value::array();
    for (int i = 0; i < 60; ++i) {
        recent.push_back({{"id", "0123456789abcdef"},
                          {"name", "Quarterly report " + std::to_string(i) + ".docx"},
                          {"folder", "Documents/Projects/2024"},
                          {"kind", "word"},
                          {"used", 1700000000 + i}});
    }
    Value pinned = Value::array();
    for (int i = 0; i < 24; ++i) {
        // The quotes inside the label have to be escaped, which plain text would not exercise.
        pinned.push_back({{"id", "button." + std::to_string(i)}, {"label", "Button \"" + std::to_string(i) + "\""}});
    }
    return {{"type", "state"},   {"apps", apps},         {"recent", recent},   {"pinned", pinned},
            {"volume", 42},      {"launcherEditable", true}, {"turnToCall", false}};
}

void BM_WriteState(benchmark::State& state) {
    const Value v = bigState();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = panelwick::json::write(v);
        // Every pass writes the same value, so the last size stands for all of them in the byte
        // count below.
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["size"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteState);

// For comparison: nlohmann's own compact dump of the same value.
void BM_NlohmannDumpState(benchmark::State& state) {
    const Value v = bigState();
    for (auto _ : state) {
        std::string out = v.dump();
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NlohmannDumpState);

}  // namespace
