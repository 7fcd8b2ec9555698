// Artwork made into the dashboards' JPEG: the time it takes, and how far the memory it holds
// grows while it reads pictures that claim many pixels in few bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <png.h>
#include <turbojpeg.h>

#include "platform/common/ArtworkJpeg.hpp"

namespace {

long residentKB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// How far the resident memory of a process of its own grows past where it began while `work`
// runs, in MB.
double peakGrowthMB(const std::function<void()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const long before = residentKB();
        work();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long grown = usage.ru_maxrss - before;
        (void)!::write(pipe[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(pipe[1]);
    long grown = -1;
    if (::read(pipe[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return grown < 0 ? -1 : static_cast<double>(grown) / 1024.0;
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// A one-colour PNG of any size, each row the same bytes, so only a row is held to make it.
std::string solidPng(std::uint32_t side, bool interlaced) {
    std::vector<std::uint8_t> row;
    for (std::uint32_t x = 0; x < side; ++x) row.insert(row.end(), {200, 40, 40, 255});
    std::vector<png_bytep> rows(side, row.data());
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string solidJpeg(int side, int flags) {
    std::vector<unsigned char> pixels(std::size_t(side) * side * 4, 90);
    tjhandle h = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    if (tjCompress2(h, pixels.data(), side, 0, side, TJPF_RGBA, &buffer, &length, TJSAMP_420, 80, flags) != 0) std::abort();
    std::string out(reinterpret_cast<const char*>(buffer), length);
    tjFree(buffer);
    tjDestroy(h);
    return out;
}

void run(benchmark::State& state, const std::string& picture) {
    // Before any timed run, so the heap has not grown for it yet.
    const double peak = peakGrowthMB([&] { benchmark::DoNotOptimize(panelwick::artwork::jpeg(picture)); });
    for (auto _ : state) benchmark::DoNotOptimize(panelwick::artwork::jpeg(picture));
    state.counters["file_KB"] = static_cast<double>(picture.size()) / 1024.0;
    state.counters["peak_MB"] = peak;
}

void BM_ArtworkPng4000(benchmark::State& state) { run(state, solidPng(4000, false)); }
void BM_ArtworkPng4000Interlaced(benchmark::State& state) { run(state, solidPng(4000, true)); }
void BM_ArtworkPng1200(benchmark::State& state) { run(state, solidPng(1200, false)); }
void BM_ArtworkJpeg4000(benchmark::State& state) { run(state, solidJpeg(4000, 0)); }
void BM_ArtworkJpeg4000Progressive(benchmark::State& state) { run(state, solidJpeg(4000, TJFLAG_PROGRESSIVE)); }
void BM_ArtworkJpeg640(benchmark::State& state) { run(state, solidJpeg(640, 0)); }

}  // namespace

BENCHMARK(BM_ArtworkPng4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtworkPng4000Interlaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtworkPng1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtworkJpeg4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtworkJpeg4000Progressive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtworkJpeg640)->Unit(benchmark::kMillisecond);
