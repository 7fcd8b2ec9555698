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

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/http/WebSocket.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Ends the whole run with status 1, so callers need no error path. Status 2 is kept for a late
// dashboard in main.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "load driver: %s\n", why.c_str());
    std::exit(1);
}

// Keeps the fraction: 1500 microseconds give 1.5.
double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Gives a connected, blocking socket that the caller must close; a failure ends the run.
int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail(std::string("connect: ") + std::strerror(errno));
    // Without this, a small frame could be held back while earlier bytes await their
    // acknowledgement, and that delay would count as server latency.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// A send may take part of the bytes, so the rest is sent again until nothing is left. MSG_NOSIGNAL
// turns a closed peer into an error that can be reported, where a SIGPIPE would end the program
// silently.
void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(std::string("send: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A masked client text frame.
std::string textFrame(std::string_view text) {
    return panelwick::WebSocket::encodeClient(panelwick::WebSocket::Opcode::text, text, {0x1a, 0x2b, 0x3c, 0x4d});
}

// One complete server frame from the front of `buffer`: its opcode and payload size.
struct Frame {
    // The low four bits of the first byte; 1 is a text frame.
    int opcode;
    // Payload alone, without the header.
    std::size_t size;
};
// An empty result means more bytes are needed, and the buffer is then untouched, so the caller can
// append and ask again. Expects unmasked frames, as servers send them: no room is counted for a
// masking key.
std::optional<Frame> takeFrame(std::string& buffer) {
    if (buffer.size() < 2) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
    std::size_t length = b[1] & 0x7f, header = 2;
    // Lengths up to 125 sit in the second byte itself; 126 announces two more bytes, high byte
    // first. For 300 they are 0x01 and 0x2c: 1 * 256 + 44, with a header of 4 and 304 bytes in
    // all.
    if (length == 126) {
        if (buffer.size() < 4) return std::nullopt;
        length = (std::size_t(b[2]) << 8) | b[3];
        header = 4;
    } else if (length == 127) {
        // 127 announces eight length bytes, again highest first.
        if (buffer.size() < 10) return std::nullopt;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
        header = 10;
    }
    if (buffer.size() < header + length) return std::nullopt;
    Frame frame{b[0] & 0x0f, length};
    // Takes off this frame alone; the start of a following one moves to the front for the next
    // call.
    buffer.erase(0, header + length);
    return frame;
}

// Reads into `buffer` for up to `limit`; false on end, error or time-out.
bool readSome(int fd, std::string& buffer, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    // Zero is the time-out and a negative value an error; callers treat both as no data.
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Upgrade and the first whole text frame; gives its size. Blocking, 5 s at most.
std::size_t openSession(int fd, std::uint16_t port, std::string& buffer) {
    // The origin is built from the same host and port as the Host header, so the two agree.
    const std::string host = "127.0.0.1:" + std::to_string(port);
    sendAll(fd, "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    const auto deadline = Clock::now() + 5s;
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (Clock::now() > deadline || !readSome(fd, buffer, 5000ms)) fail("no upgrade answer");
    // The first twelve characters hold the version and status; anything but 101 ends the run with
    // the status line as the reason.
    if (buffer.compare(0, 12, "HTTP/1.1 101") != 0) fail("upgrade refused: " + buffer.substr(0, buffer.find("\r\n")));
    // The server's first frame may have come in the same read as the answer, so what follows the
    // blank line stays in the buffer.
    buffer.erase(0, end + 4);
    for (;;) {
        // Looks in the buffer before reading: the frame may already be there, and waiting for more
        // would then time out. Frames that are not text are dropped.
        if (auto frame = takeFrame(buffer)) {
            if (frame->opcode == 1) return frame->size;
            continue;
        }
        if (Clock::now() > deadline || !readSome(fd, buffer, 5000ms)) fail("no first frame");
    }
}

// CPU time of every thread of the process so far.
std::chrono::nanoseconds cpuTime(int pid) {
    std::chrono::nanoseconds total{0};
    // The kernel lists one folder per thread here.
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) fail("cannot read " + folder);
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(folder + "/" + entry->d_name + "/schedstat");
        long long ns = 0;
        // The first number in schedstat is the time spent on the CPU, in nanoseconds. A thread
        // that ends between the listing and the opening leaves nothing to read and adds nothing.
        if (in >> ns) total += std::chrono::nanoseconds(ns);
    }
    ::closedir(dir);
    return total;
}

// Resident memory in KiB.
long residentKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The number follows the six characters of the label; atol skips the blanks before it and
    // stops at the unit. A status that cannot be read gives 0.
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Nearest rank, so the result is a measured value and never an average: of 1000 values, 0.99 takes
// the 990th, and of five, 0.5 takes the third. Sorts its own copy, leaving the caller's order
// alone. Needs at least one value.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

struct Target {
    std::string name;
    std::uint16_t port = 0;
    // Used to read the server's figures from /proc, so it must be a process of this machine.
    int pid = 0;
};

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

// The order matters: idle memory is read before the first session opens, and memory with sessions
// before the flood begins. Needs at least one session and one round, which main checks.
Result load(const Target& target, int sessions, int rounds, int flood) {
    Result result;
    result.idleKiB = residentKiB(target.pid);

    struct Session {
        int fd;
        // Lives through all rounds, since a read can end in the middle of a frame.
        std::string buffer;
        bool got = false;
    };
    std::vector<Session> open(static_cast<std::size_t>(sessions));
    for (auto& s : open) {
        s.fd = connectTo(target.port);
        // The handshake needs the blocking socket; the switch to non-blocking comes after it,
        // because the read loop below ends on EAGAIN. The size kept is that of the last session
        // opened.
        result.frameBytes = openSession(s.fd, target.port, s.buffer);
        ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    }
    int poller = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < open.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        // The index leads from an event back to its session.
        event.data.u64 = i;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, open[i].fd, &event);
    }

    const std::string trigger = textFrame("broadcast");
    // A tenth of the rounds but at least ten: 1000 rounds get 100 before them, 50 rounds get 10.
    // They are run in full but not counted.
    const int warmup = std::max(10, rounds / 10);
    std::vector<double> latencies;
    std::chrono::nanoseconds cpuBefore{0};
    std::vector<epoll_event> events(open.size());
    char chunk[65536];
    for (int round = 0; round < warmup + rounds; ++round) {
        // Read just before the first counted round, so opening the sessions and warming up stay
        // out of the CPU figure.
        if (round == warmup) cpuBefore = cpuTime(target.pid);
        for (auto& s : open) s.got = false;
        std::size_t waiting = open.size();
        // The clock starts before the trigger is sent, so the time covers the request as well as
        // the delivery to the last session.
        const auto start = Clock::now();
        sendAll(open[0].fd, trigger);
        while (waiting > 0) {
            int ready = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 5000);
            // An interrupted wait starts over with a fresh five seconds.
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) fail(target.name + ": a broadcast did not arrive within 5 s");
            for (int e = 0; e < ready; ++e) {
                Session& s = open[events[e].data.u64];
                // Empties the socket before looking for frames, so a large frame that comes in
                // pieces is put together in as few turns as possible.
                for (;;) {
                    ssize_t n = ::recv(s.fd, chunk, sizeof chunk, 0);
                    if (n > 0) {
                        s.buffer.append(chunk, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n == 0) fail(target.name + ": a session was closed");
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    if (errno != EINTR) fail(target.name + ": " + std::strerror(errno));
                }
                // Takes out all whole frames so none is left over for the next round. `got` lets a
                // session lower the count once per round, even when a second text frame arrives.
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
    // The counter starts after the warm-up, so the divisor is the counted rounds alone.
    result.cpuPerBroadcast = millis(cpuSpent) / rounds;
    result.median = percentile(latencies, 0.5);
    result.p99 = percentile(latencies, 0.99);
    result.worst = *std::max_element(latencies.begin(), latencies.end());
    result.sessionsKiB = residentKiB(target.pid);

    // The flood: idle connections that never send a byte, all open at once.
    std::vector<int> idle;
    // These stop at the TCP connection: no upgrade is requested. The kernel can complete a
    // connection before the server accepts it, hence the pause that follows.
    for (int i = 0; i < flood; ++i) idle.push_back(connectTo(target.port));
    std::this_thread::sleep_for(200ms);  // let the server take them all in
    std::vector<double> dashboards;
    for (int i = 0; i < 5; ++i) {
        // Covers connecting, upgrading and the first text frame. The five dashboards come one
        // after another and do not compete with each other.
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
        // Nothing to read means the connection is still open, and so does a byte that arrived. A
        // readable socket that gives zero bytes or an error was closed by the server.
        if (::poll(&p, 1, 0) == 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) > 0) ++result.floodOpen;
        ::close(fd);
    }
    for (auto& s : open) ::close(s.fd);
    ::close(poller);
    std::this_thread::sleep_for(300ms);  // let the server settle before the next target
    return result;
}

// Splits at the first and last colon: web:8080:42 gives the name web, port 8080 and process 42.
// With a single colon both positions are the same, which is refused.
Target parseTarget(const std::string& text) {
    auto first = text.find(':'), second = text.rfind(':');
    if (first == std::string::npos || first == second) fail("a target is NAME:PORT:PID, not " + text);
    return {text.substr(0, first), static_cast<std::uint16_t>(std::stoi(text.substr(first + 1, second - first - 1))),
            std::stoi(text.substr(second + 1))};
}

std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Target> targets;
    int sessions = 100, rounds = 1000, flood = 500;
    // Options come in pairs of name and value, so the index moves by two and the value is always
    // within range.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--target") targets.push_back(parseTarget(argv[i + 1]));
        else if (option == "--sessions") sessions = std::stoi(argv[i + 1]);
        else if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (option == "--flood") flood = std::stoi(argv[i + 1]);
        else fail("unknown option " + option);
    }
    // load sends on the first session and divides by the rounds, so neither may be zero. A flood
    // of zero is allowed and leaves the dashboards timed without one.
    if (targets.empty() || sessions < 1 || rounds < 1 || flood < 0) fail("nothing to load");
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // Each connection takes a descriptor, over 600 with the defaults, so the soft limit is
        // raised as far as the hard one allows.
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    std::vector<Result> results;
    // One target at a time, so the servers are not loaded by this program together.
    for (const auto& target : targets) {
        std::fprintf(stderr, "loading %s on port %u ...\n", target.name.c_str(), target.port);
        results.push_back(load(target, sessions, rounds, flood));
    }

    std::printf("%d sessions, %d broadcasts, flood of %d idle connections\n\n", sessions, rounds, flood);
    std::string head = "| figure |", rule = "|---|";
    for (const auto& t : targets) {
        head += " " + t.name + " |";
        rule += "---|";
    }
    // Starts at the second target; a single target gets no ratio column. The rows below must add
    // their cells in this same order.
    for (std::size_t t = 1; t < targets.size(); ++t) {
        head += " " + targets[0].name + " / " + targets[t].name + " |";
        rule += "---|";
    }
    std::printf("%s\n%s\n", head.c_str(), rule.c_str());
    // Prints one line, applying `figure` to each result for the value columns and then for the
    // ratios. 3 ms against 2 ms gives 1.50, so below 1 the first target has the smaller figure.
    auto row = [&](const char* label, auto figure, int digits, const char* unit) {
        std::string line = std::string("| ") + label + " |";
        for (const auto& r : results) line += " " + fixed(figure(r), digits) + " " + unit + " |";
        for (std::size_t t = 1; t < results.size(); ++t) {
            const double b = figure(results[t]);
            // A zero figure, such as memory that could not be read, would make the division
            // meaningless, so a dash is printed.
            line += " " + (b > 0 ? fixed(figure(results[0]) / b, 2) : std::string("-")) + " |";
        }
        std::printf("%s\n", line.c_str());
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
        // A dashboard that needed a second or more is named below the table and turns the exit
        // status to 2, so a script can notice it without reading the figures.
        if (results[i].floodWorst >= 1000) {
            std::printf("\n%s: a dashboard took %.0f ms under the flood\n", targets[i].name.c_str(),
                        results[i].floodWorst);
            late = true;
        }
    }
    return late ? 2 : 0;
}
