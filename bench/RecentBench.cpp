#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/recent/RecentFiles.hpp"
#include "platform/linux/recent/DocumentWalk.hpp"

namespace {

namespace fs = std::filesystem;
using panelwick::DocumentDate;
using panelwick::RecentCandidate;

// 50 000 files in 500 folders of 100, two levels deep, a tenth of them fresh (spread
// evenly, so the walk reaches its 5000 only near the end).
struct Tree {
    fs::path root;
    Tree() {
        std::string pattern = (fs::temp_directory_path() / "panelwick-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = fs::path(pattern) / "OneDrive";
        // 20 clients times 25 years times 100 documents makes the 50 000 files.
        for (int a = 0; a < 20; ++a)
            for (int b = 0; b < 25; ++b) {
                const fs::path folder = root / ("Client " + std::to_string(a)) / ("Year " + std::to_string(b));
                fs::create_directories(folder);
                for (int i = 0; i < 100; ++i) {
                    const fs::path file = folder / ("Document " + std::to_string(i) + ".docx");
                    std::ofstream(file) << "x";
                    // Documents 0, 10, 20 and so on are dated now, the others 400 days back, well
                    // outside the 30 days the walk asks for. That leaves 5000 fresh files, exactly
                    // the limit given to the walk.
                    const auto when = i % 10 == 0 ? fs::file_time_type::clock::now()
                                                  : fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
                    fs::last_write_time(file, when);
                }
            }
    }
    // The temporary folder is the parent of `root`, so removing `root` alone would leave it
    // behind. The error code keeps a failed removal from throwing out of a destructor.
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root.parent_path(), ec);
    }
};

void BM_WalkFiftyThousandFiles(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the tree is then written once.
    static Tree tree;
    const DocumentDate since = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
    std::size_t found = 0;
    for (auto _ : state) {
        auto walk = panelwick::walkDocuments({tree.root.string()}, since, {}, 5000);
        found = walk.candidates.size();
        benchmark::DoNotOptimize(walk);
    }
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_WalkFiftyThousandFiles)->Unit(benchmark::kMillisecond);

void BM_PickFromFiveThousand(benchmark::State& state) {
    // A fixed moment, so the candidates and the result do not depend on the day of the run.
    const DocumentDate now{std::chrono::seconds(1'700'000'000)};
    std::vector<RecentCandidate> candidates;
    // The two multipliers scatter the dates over one day, out of order: entry 3000 gives 111000,
    // which wraps to 24600 seconds back. All of them fall within the 30 days.
    for (int i = 0; i < 5000; ++i)
        candidates.push_back({"/home/ann/OneDrive - Contoso/Client " + std::to_string(i % 20) + "/Year " +
                                  std::to_string(i % 25) + "/Document " + std::to_string(i) + ".docx",
                              now - std::chrono::seconds(i * 37 % 86400), now - std::chrono::seconds(i * 53 % 86400)});
    // The first root is a string prefix of the second, yet the candidates all lie in the second.
    const std::vector<std::string> roots{"/home/ann/OneDrive", "/home/ann/OneDrive - Contoso"};
    for (auto _ : state) {
        auto files = panelwick::RecentFiles::pick(candidates, roots, 30, now);
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_PickFromFiveThousand)->Unit(benchmark::kMicrosecond);

}  // namespace
