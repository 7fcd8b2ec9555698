// Loads WebSocket broadcast servers on loopback and compares them:
//   1. opens every target's sessions (upgrade, first frame), noting each server's memory first;
//   2. rounds: sends "broadcast" on a target's first session and times until every session of
//      it holds the whole broadcast frame; the server's CPU time over the measured rounds, per
//      round. The targets take turns, a tenth of the rounds at a time, in a turning order;
//   3. for each target, opens a flood of idle TCP connections (nothing sent) and times fresh
//      dashboards from connect to their first whole frame while the flood stays open.
// Then prints one markdown table with a ratio column for the first target over each other one.
//
//   panelwick_load_driver --target NAME:PORT:PID [--target NAME:PORT:PID ...]
//                         [--sessions 100] [--rounds 1000] [--flood 500]
//
// Bounded: every wait has a limit, every loop a count. Loopback only.

#include <sys/epoll.h>
#include <fcntl.h>
#include <memory>
#include <thread>

#include "Loopback.hpp"

namespace {

using namespace loopback;

// Filled by one call of load. Main keeps the results in the order of the targets and pairs them by
// index.
struct Result {
    std::size_t frameBytes = 0;
    double median = 0, p99 = 0, worst = 0;  // ms until every session has the frame
    double cpuPerBroadcast = 0;             // ms
    long idleKiB = 0, sessionsKiB = 0;
    double floodWorst = 0, floodMedian = 0;  // ms from connect to first frame, under the flood
    std::size_t floodOpen = 0;               // flood connections the server still held open at the end
};

// One target's sessions, open while every target takes its turns of rounds.
class Load {
public:
    Load(const Target& target, int sessions) : target_(target), open_(static_cast<std::size_t>(sessions)) {
        result.idleKiB = statusKiB(target.pid, "VmRSS");
        for (auto& s : open_) {
            s.fd = connectTo(target.port);
            result.frameBytes = openSession(s.fd, target.port, s.buffer).size;
            ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
        }
        poller_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (std::size_t i = 0; i < open_.size(); ++i) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = i;
            ::epoll_ctl(poller_, EPOLL_CTL_ADD, open_[i].fd, &event);
        }
        events_.resize(open_.size());
    }

    // Broadcasts, one at a time; measured ones count their time and the server's CPU.
    void rounds(int count, bool measured) {
        const auto cpuBefore = cpuTime(target_.pid);
        for (int round = 0; round < count; ++round) {
            for (auto& s : open_) s.got = false;
            std::size_t waiting = open_.size();
            const auto start = Clock::now();
            sendAll(open_[0].fd, trigger_);
            while (waiting > 0) {
                int ready = ::epoll_wait(poller_, events_.data(), static_cast<int>(events_.size()), 5000);
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) fail(target_.name + ": a broadcast did not arrive within 5 s");
                for (int e = 0; e < ready; ++e) {
                    Session& s = open_[events_[e].data.u64];
                    drainInto(s.fd, s.buffer, target_.name);
                    while (auto frame = takeFrame(s.buffer)) {
                        if (frame->opcode == 1 && !s.got) {
                            s.got = true;
                            --waiting;
                        }
                    }
                }
            }
            if (measured) latencies_.push_back(millis(Clock::now() - start));
            std::this_thread::sleep_for(2ms);  // one broadcast at a time, as state pushes come
        }
        if (measured) cpu_ += cpuTime(target_.pid) - cpuBefore;
    }

    // The figures of the rounds, then the flood; closes the sessions.
    Result finish(int flood) {
        result.cpuPerBroadcast = millis(cpu_) / static_cast<double>(latencies_.size());
        result.median = percentile(latencies_, 0.5);
        result.p99 = percentile(latencies_, 0.99);
        result.worst = *std::max_element(latencies_.begin(), latencies_.end());
        result.sessionsKiB = statusKiB(target_.pid, "VmRSS");

        // The flood: idle connections that never send a byte, all open at once.
        std::vector<int> idle;
        for (int i = 0; i < flood; ++i) idle.push_back(connectTo(target_.port));
        std::this_thread::sleep_for(200ms);  // let the server take them all in
        std::vector<double> dashboards;
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            int fd = connectTo(target_.port);
            std::string buffer;
            openSession(fd, target_.port, buffer);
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
        for (auto& s : open_) ::close(s.fd);
        ::close(poller_);
        std::this_thread::sleep_for(300ms);  // let the server settle before the next target
        return result;
    }

private:
    struct Session {
        int fd = -1;
        std::string buffer;
        bool got = false;
    };
    const Target& target_;
    std::vector<Session> open_;
    int poller_ = -1;
    std::vector<epoll_event> events_;
    const std::string trigger_ = textFrame("broadcast");
    std::vector<double> latencies_;
    std::chrono::nanoseconds cpu_{0};
    Result result;
};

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

    std::vector<std::unique_ptr<Load>> loads;
    for (const auto& target : targets) {
        std::fprintf(stderr, "opening %d sessions on %s, port %u ...\n", sessions, target.name.c_str(), target.port);
        loads.push_back(std::make_unique<Load>(target, sessions));
    }
    // The targets take turns, a share of the rounds at a time and in a turning order, so that
    // what else the machine does in the meantime falls on all of them alike.
    const int warmup = std::max(10, rounds / 10);
    for (auto& load : loads) load->rounds(warmup, false);
    const int turns = std::min(rounds, 10);
    for (int turn = 0; turn < turns; ++turn) {
        const int count = rounds / turns + (turn < rounds % turns ? 1 : 0);
        for (std::size_t i = 0; i < loads.size(); ++i) loads[(i + turn) % loads.size()]->rounds(count, true);
    }
    std::vector<Result> results;
    for (auto& load : loads) results.push_back(load->finish(flood));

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
