// Loads WebSocket broadcast servers on loopback and compares them. For each target:
//   1. opens the sessions (upgrade, first frame) and notes the server's memory;
//   2. rounds: sends "broadcast" on the first session and times until every session holds the
//      whole broadcast frame; the server's CPU time over the measured rounds, per round;
//   3. opens a flood of idle TCP connections (nothing sent) and times fresh dashboards from
//      connect to their first whole frame while the flood stays open.
// Then prints one markdown table with a ratio column for the first target over each other one.
//
//   panelwick_load_driver --target NAME:PORT:PID [--target NAME:PORT:PID ...]
//                         [--sessions 100] [--rounds 1000] [--flood 500]
//
// Bounded: every wait has a limit, every loop a count. Loopback only.

#include <sys/epoll.h>
#include <fcntl.h>
#include <thread>

#include "Loopback.hpp"

namespace {

using namespace loopback;

struct Result {
    std::size_t frameBytes = 0;
    double median = 0, p99 = 0, worst = 0;  // ms until every session has the frame
    double cpuPerBroadcast = 0;             // ms
    long idleKiB = 0, sessionsKiB = 0;
    double floodWorst = 0, floodMedian = 0;  // ms from connect to first frame, under the flood
    std::size_t floodOpen = 0;               // flood connections the server still held open at the end
};

Result load(const Target& target, int sessions, int rounds, int flood) {
    Result result;
    result.idleKiB = statusKiB(target.pid, "VmRSS");

    struct Session {
        int fd;
        std::string buffer;
        bool got = false;
    };
    std::vector<Session> open(static_cast<std::size_t>(sessions));
    for (auto& s : open) {
        s.fd = connectTo(target.port);
        result.frameBytes = openSession(s.fd, target.port, s.buffer).size;
        ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    }
    int poller = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < open.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, open[i].fd, &event);
    }

    const std::string trigger = textFrame("broadcast");
    const int warmup = std::max(10, rounds / 10);
    std::vector<double> latencies;
    std::chrono::nanoseconds cpuBefore{0};
    std::vector<epoll_event> events(open.size());
    for (int round = 0; round < warmup + rounds; ++round) {
        if (round == warmup) cpuBefore = cpuTime(target.pid);
        for (auto& s : open) s.got = false;
        std::size_t waiting = open.size();
        const auto start = Clock::now();
        sendAll(open[0].fd, trigger);
        while (waiting > 0) {
            int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 5000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) fail(target.name + ": a broadcast did not arrive within 5 s");
            for (int e = 0; e < ready; ++e) {
                Session& s = open[events[e].data.u64];
                drainInto(s.fd, s.buffer, target.name);
                while (auto frame = takeFrame(s.buffer)) {
                    if (frame->opcode == 1 && !s.got) {
                        s.got = true;
                        --waiting;
                    }
                }
            }
        }
        if (round >= warmup) latencies.push_back(millis(Clock::now() - start));
        std::this_thread::sleep_for(2ms);  // one broadcast at a time, as state pushes come
    }
    const auto cpuSpent = cpuTime(target.pid) - cpuBefore;
    result.cpuPerBroadcast = millis(cpuSpent) / rounds;
    result.median = percentile(latencies, 0.5);
    result.p99 = percentile(latencies, 0.99);
    result.worst = *std::max_element(latencies.begin(), latencies.end());
    result.sessionsKiB = statusKiB(target.pid, "VmRSS");

    // The flood: idle connections that never send a byte, all open at once.
    std::vector<int> idle;
    for (int i = 0; i < flood; ++i) idle.push_back(connectTo(target.port));
    std::this_thread::sleep_for(200ms);  // let the server take them all in
    std::vector<double> dashboards;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        int fd = connectTo(target.port);
        std::string buffer;
        openSession(fd, target.port, buffer);
        dashboards.push_back(millis(Clock::now() - start));
        ::close(fd);
        std::this_thread::sleep_for(50ms);
    }
    result.floodWorst = *std::max_element(dashboards.begin(), dashboards.end());
    result.floodMedian = percentile(dashboards, 0.5);
    for (int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        if (::poll(&p, 1, 0) == 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) > 0) ++result.floodOpen;
        ::close(fd);
    }
    for (auto& s : open) ::close(s.fd);
    ::close(poller);
    std::this_thread::sleep_for(300ms);  // let the server settle before the next target
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    program = "load driver";
    std::vector<Target> targets;
    int sessions = 100, rounds = 1000, flood = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--target") targets.push_back(parseTarget(argv[i + 1]));
        else if (option == "--sessions") sessions = std::stoi(argv[i + 1]);
        else if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (option == "--flood") flood = std::stoi(argv[i + 1]);
        else fail("unknown option " + option);
    }
    if (targets.empty() || sessions < 1 || rounds < 1 || flood < 0) fail("nothing to load");
    raiseFileLimit();

    std::vector<Result> results;
    for (const auto& target : targets) {
        std::fprintf(stderr, "loading %s on port %u ...\n", target.name.c_str(), target.port);
        results.push_back(load(target, sessions, rounds, flood));
    }

    std::printf("%d sessions, %d broadcasts, flood of %d idle connections\n\n", sessions, rounds, flood);
    const Table table(targets);
    auto row = [&](const char* label, auto figure, int digits, const char* unit) {
        std::vector<double> figures;
        for (const auto& r : results) figures.push_back(figure(r));
        table.row(label, figures, digits, unit);
    };
    row("state frame", [](const Result& r) { return double(r.frameBytes); }, 0, "B");
    row("broadcast to all, median", [](const Result& r) { return r.median; }, 3, "ms");
    row("broadcast to all, p99", [](const Result& r) { return r.p99; }, 3, "ms");
    row("broadcast to all, worst", [](const Result& r) { return r.worst; }, 3, "ms");
    row("server CPU per broadcast", [](const Result& r) { return r.cpuPerBroadcast; }, 3, "ms");
    row("server memory, idle", [](const Result& r) { return r.idleKiB / 1024.0; }, 1, "MiB");
    row("server memory, with the sessions", [](const Result& r) { return r.sessionsKiB / 1024.0; }, 1, "MiB");
    row("dashboard under the flood, median", [](const Result& r) { return r.floodMedian; }, 2, "ms");
    row("dashboard under the flood, worst", [](const Result& r) { return r.floodWorst; }, 2, "ms");
    row("flood connections still open", [](const Result& r) { return double(r.floodOpen); }, 0, "");
    bool late = false;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].floodWorst >= 1000) {
            std::printf("\n%s: a dashboard took %.0f ms under the flood\n", targets[i].name.c_str(),
                        results[i].floodWorst);
            late = true;
        }
    }
    return late ? 2 : 0;
}
