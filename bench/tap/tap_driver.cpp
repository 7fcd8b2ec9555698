// Times a tap on loopback: from the message sent on one session to the state frame back on
// that session and on another one, with so many more sessions open that also get the state
// (and are read throughout). The first target is the agent: it gets launcher edits, an add
// and a remove of one app in turn, each a real change that is saved. Every other target gets
// "broadcast", which makes it send the state to every session and do nothing else. A frame
// counts when its payload ends as a state message does. Taps come every 30 ms, within the
// agent's message rate. Also gives the server's CPU time per tap, and its anonymous memory
// (RssAnon) and threads with the sessions open.
//
//   panelwick_tap_driver --dump PORT FILE     (writes the first frame's payload to FILE)
//   panelwick_tap_driver --target NAME:PORT:PID [--target ...] --edit BUNDLE_ID
//                        [--others 0,100] [--taps 300]
//
// Bounded: every wait has a limit, every loop a count. Loopback only.

#include <fcntl.h>
#include <sstream>
#include <sys/epoll.h>
#include <thread>

#include "../server_load/Loopback.hpp"

namespace {

using namespace loopback;

// The writer orders keys by name, so "type" comes last; the peers send the same text.
constexpr std::string_view stateEnd = R"("type":"state"})";
constexpr auto tapGap = 30ms;

struct Result {
    double sameP50 = 0, sameP99 = 0, otherP50 = 0, otherP99 = 0;  // ms
    double cpuPerTap = 0;                                         // ms
    long anonKiB = 0, threads = 0;  // RssAnon and threads with the sessions open, after the taps
};

// `first`, when there is one, is sent once before the taps (the agent's launcher list, which
// the edits need).
Result taps(const Target& target, const std::string& first, const std::vector<std::string>& messages, int others,
            int count) {
    struct Session {
        int fd;
        std::string buffer;
    };
    std::vector<Session> open(static_cast<std::size_t>(2 + others));
    int poller = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < open.size(); ++i) {
        auto& s = open[i];
        s.fd = connectTo(target.port);
        openSession(s.fd, target.port, s.buffer);
        ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, s.fd, &event);
    }
    std::vector<epoll_event> events(open.size());
    // Reads what is ready within `wait`; `seen(i)` for every state frame on session i.
    auto pump = [&](std::chrono::milliseconds wait, auto seen) {
        int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) fail(target.name + ": epoll: " + std::strerror(errno));
        for (int e = 0; e < ready; ++e) {
            const auto i = events[e].data.u64;
            Session& s = open[i];
            drainInto(s.fd, s.buffer, target.name);
            while (auto frame = takeFrame(s.buffer, stateEnd.size()))
                if (frame->opcode == 1 && frame->end == stateEnd) seen(i);
        }
    };

    if (!first.empty()) {
        sendAll(open[0].fd, textFrame(first));
        for (auto until = Clock::now() + 200ms; Clock::now() < until;) pump(10ms, [](std::size_t) {});
    }
    const int warmup = std::max(10, count / 10);
    std::vector<double> same, other;
    std::chrono::nanoseconds cpuBefore{0};
    for (int tap = 0; tap < warmup + count; ++tap) {
        if (tap == warmup) cpuBefore = cpuTime(target.pid);
        const std::string frame = textFrame(messages[static_cast<std::size_t>(tap) % messages.size()]);
        std::optional<Clock::time_point> onSame, onOther;
        const auto start = Clock::now();
        sendAll(open[0].fd, frame);
        while (!onSame || !onOther) {
            if (Clock::now() - start > 5s) fail(target.name + ": no state within 5 s of a tap");
            pump(100ms, [&](std::size_t i) {
                if (i == 0 && !onSame) onSame = Clock::now();
                if (i == 1 && !onOther) onOther = Clock::now();
            });
        }
        if (tap >= warmup) {
            same.push_back(millis(*onSame - start));
            other.push_back(millis(*onOther - start));
        }
        // What else comes (the reply, the other sessions' copies) is read until the next tap.
        for (auto left = tapGap - (Clock::now() - start); left > 0ms; left = tapGap - (Clock::now() - start))
            pump(std::max(1ms, std::chrono::duration_cast<std::chrono::milliseconds>(left)), [](std::size_t) {});
    }
    Result result;
    result.cpuPerTap = millis(cpuTime(target.pid) - cpuBefore) / count;
    result.sameP50 = percentile(same, 0.5);
    result.sameP99 = percentile(same, 0.99);
    result.otherP50 = percentile(other, 0.5);
    result.otherP99 = percentile(other, 0.99);
    result.anonKiB = statusKiB(target.pid, "RssAnon");
    result.threads = statusKiB(target.pid, "Threads");
    for (auto& s : open) ::close(s.fd);
    ::close(poller);
    std::this_thread::sleep_for(300ms);  // let the server settle before the next run
    return result;
}

std::string launcherEdit(const char* op, const std::string& bundleID) {
    // An add and a remove in turn.
    return std::string(R"({"type":"launcher","op":")") + op + R"(","bundleID":")" + bundleID + "\"}";
}

}  // namespace

int main(int argc, char** argv) {
    program = "tap driver";
    raiseFileLimit();
    if (argc == 4 && std::string(argv[1]) == "--dump") {
        const auto port = static_cast<std::uint16_t>(std::stoi(argv[2]));
        int fd = connectTo(port);
        std::string buffer;
        const auto first = openSession(fd, port, buffer, std::string::npos);
        std::ofstream(argv[3], std::ios::binary) << first.end;
        ::close(fd);
        return 0;
    }
    std::vector<Target> targets;
    std::string bundleID;
    std::vector<int> others{0, 100};
    int count = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--target") targets.push_back(parseTarget(argv[i + 1]));
        else if (option == "--edit") bundleID = argv[i + 1];
        else if (option == "--taps") count = std::stoi(argv[i + 1]);
        else if (option == "--others") {
            others.clear();
            std::istringstream list(argv[i + 1]);
            for (std::string n; std::getline(list, n, ',');) others.push_back(std::stoi(n));
        } else fail("unknown option " + option);
    }
    if (targets.empty() || bundleID.empty() || count < 1 || others.empty()) fail("nothing to tap");

    std::vector<std::vector<Result>> results(others.size());
    for (std::size_t o = 0; o < others.size(); ++o) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
            std::fprintf(stderr, "tapping %s with %d other sessions ...\n", targets[t].name.c_str(), others[o]);
            const std::vector<std::string> messages =
                t == 0 ? std::vector<std::string>{launcherEdit("add", bundleID), launcherEdit("remove", bundleID)}
                       : std::vector<std::string>{"broadcast"};
            const std::string first = t == 0 ? R"({"type":"launcher","op":"list"})" : "";
            results[o].push_back(taps(targets[t], first, messages, others[o], count));
        }
    }

    std::printf("%d taps each, a launcher edit on %s, \"broadcast\" on the others\n\n", count,
                targets[0].name.c_str());
    const Table table(targets);
    for (std::size_t o = 0; o < others.size(); ++o) {
        auto row = [&](const char* label, double Result::*figure, int digits, const char* unit) {
            std::vector<double> figures;
            for (const auto& r : results[o]) figures.push_back(r.*figure);
            table.row(std::string(label) + ", " + std::to_string(others[o]) + " others", figures, digits, unit);
        };
        row("same socket, p50", &Result::sameP50, 3, "ms");
        row("same socket, p99", &Result::sameP99, 3, "ms");
        row("another socket, p50", &Result::otherP50, 3, "ms");
        row("another socket, p99", &Result::otherP99, 3, "ms");
        row("server CPU per tap", &Result::cpuPerTap, 3, "ms");
        std::vector<double> anon, threads;
        for (const auto& r : results[o]) {
            anon.push_back(static_cast<double>(r.anonKiB) / 1024.0);
            threads.push_back(static_cast<double>(r.threads));
        }
        table.row("anonymous memory (RssAnon), " + std::to_string(others[o] + 2) + " sessions", anon, 2, "MiB");
        table.row("threads, " + std::to_string(others[o] + 2) + " sessions", threads, 0, "");
    }
    return 0;
}
