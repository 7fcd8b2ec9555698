#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/apps/AppCatalogue.hpp"
#include "platform/apps/Workspace.hpp"
#include "platform/common/Spawn.hpp"

namespace {

namespace fs = std::filesystem;

// An applications folder of 150 entries, as a desktop's /usr/share/applications holds, and
// three sleeping processes launched from three of them, among whatever else runs here.
struct Desk {
    fs::path root;
    std::vector<pid_t> children;
    Desk() {
        std::string pattern = (fs::temp_directory_path() / "panelwick-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        fs::create_directories(root / "applications" / "kde");
        for (int i = 0; i < 150; ++i) {
            const auto file = root / "applications" / (i % 10 == 0 ? "kde" : "") /
                              ("org.example.App" + std::to_string(i) + ".desktop");
            std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=App " << i
                                << "\nGenericName=Something\nComment=An app of the bench\nExec=app" << i
                                << " %U\nIcon=app" << i << "\nCategories=Utility;\nMimeType=text/plain;\n";
        }
        for (int i : {1, 2, 3}) {
            const auto file = (root / "applications" / ("org.example.App" + std::to_string(i) + ".desktop")).string();
            auto started = panelwick::spawn::start({"/bin/sleep", "3600"},
                                                   {.environment = {"GIO_LAUNCHED_DESKTOP_FILE=" + file}});
            if (started.pid > 0) children.push_back(started.pid);
        }
    }
    ~Desk() {
        for (pid_t pid : children) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::size_t processes() const {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator("/proc"))
            if (std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0]))) ++n;
        return n;
    }
};

Desk& desk() {
    static Desk d;
    return d;
}

// One listing of the running apps as the badge check makes it every 3 s, the three launched
// ones named from the catalogue. With new_pid:1 a thread is made (untimed) before each, so a
// pid was given out and every process in /proc is looked at; with 0 none was, as on a quiet
// desktop between two checks.
void BM_RunningApplications(benchmark::State& state) {
    auto catalogue = panelwick::makeLinuxAppCatalogue({(desk().root / "applications").string()});
    auto workspace = panelwick::makeLinuxWorkspace(*catalogue, {}, [](const auto&, const auto&) { return std::nullopt; });
    const bool newPid = state.range(0) != 0;
    std::size_t found = 0;
    for (auto _ : state) {
        if (newPid) {
            state.PauseTiming();
            std::thread([] {}).join();
            state.ResumeTiming();
        }
        auto apps = workspace->runningApplications();
        found = apps.size();
        benchmark::DoNotOptimize(apps);
    }
    state.counters["apps"] = static_cast<double>(found);
    state.counters["processes"] = static_cast<double>(desk().processes());
}
BENCHMARK(BM_RunningApplications)->ArgName("new_pid")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The installed apps of that folder, as the running-apps list asks for them.
void BM_CatalogueApps(benchmark::State& state) {
    auto catalogue = panelwick::makeLinuxAppCatalogue({(desk().root / "applications").string()});
    std::size_t found = 0;
    for (auto _ : state) {
        auto apps = catalogue->apps();
        found = apps.size();
        benchmark::DoNotOptimize(apps);
    }
    state.counters["entries"] = static_cast<double>(found);
}
BENCHMARK(BM_CatalogueApps)->Unit(benchmark::kMicrosecond);

}  // namespace
