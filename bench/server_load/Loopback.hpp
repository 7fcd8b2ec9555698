// What the whole-process drivers share: WebSocket sessions on loopback (blocking upgrade,
// frames taken from a byte buffer), a process's CPU time and memory from /proc, percentiles.
// Bounded: every wait has a limit. Every failure ends the driver with a message.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/http/WebSocket.hpp"

namespace loopback {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline const char* program = "driver";

[[noreturn]] inline void fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    std::exit(1);
}

inline double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline void raiseFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

inline int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail(std::string("connect: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline void sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(std::string("send: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A masked client text frame.
inline std::string textFrame(std::string_view text) {
    return panelwick::WebSocket::encodeClient(panelwick::WebSocket::Opcode::text, text, {0x1a, 0x2b, 0x3c, 0x4d});
}

// One complete server frame from the front of `buffer`: its opcode, payload size and, when
// asked for, the last `keep` bytes of its payload.
struct Frame {
    int opcode;
    std::size_t size;
    std::string end;
};
// Appends all that a non-blocking socket has ready; a closed session or an error ends the run.
inline void drainInto(int fd, std::string& buffer, const std::string& who) {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) fail(who + ": a session was closed");
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (errno != EINTR) fail(who + ": " + std::strerror(errno));
    }
}

inline std::optional<Frame> takeFrame(std::string& buffer, std::size_t keep = 0) {
    if (buffer.size() < 2) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
    std::size_t length = b[1] & 0x7f, header = 2;
    if (length == 126) {
        if (buffer.size() < 4) return std::nullopt;
        length = (std::size_t(b[2]) << 8) | b[3];
        header = 4;
    } else if (length == 127) {
        if (buffer.size() < 10) return std::nullopt;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
        header = 10;
    }
    if (buffer.size() < header + length) return std::nullopt;
    const std::size_t kept = std::min(keep, length);
    Frame frame{b[0] & 0x0f, length, buffer.substr(header + length - kept, kept)};
    buffer.erase(0, header + length);
    return frame;
}

// Reads into `buffer` for up to `limit`; false on end, error or time-out.
inline bool readSome(int fd, std::string& buffer, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Upgrade and the first whole text frame; gives it (the whole payload when `keep` says so).
// Blocking, 5 s at most.
inline Frame openSession(int fd, std::uint16_t port, std::string& buffer, std::size_t keep = 0) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    sendAll(fd, "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    const auto deadline = Clock::now() + 5s;
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (Clock::now() > deadline || !readSome(fd, buffer, 5000ms)) fail("no upgrade answer");
    if (buffer.compare(0, 12, "HTTP/1.1 101") != 0) fail("upgrade refused: " + buffer.substr(0, buffer.find("\r\n")));
    buffer.erase(0, end + 4);
    for (;;) {
        if (auto frame = takeFrame(buffer, keep)) {
            if (frame->opcode == 1) return *frame;
            continue;
        }
        if (Clock::now() > deadline || !readSome(fd, buffer, 5000ms)) fail("no first frame");
    }
}

// CPU time of every thread of the process so far.
inline std::chrono::nanoseconds cpuTime(int pid) {
    std::chrono::nanoseconds total{0};
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) fail("cannot read " + folder);
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(folder + "/" + entry->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns) total += std::chrono::nanoseconds(ns);
    }
    ::closedir(dir);
    return total;
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "RssAnon").
inline long statusKiB(int pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':')
            return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

struct Target {
    std::string name;
    std::uint16_t port = 0;
    int pid = 0;
};

inline Target parseTarget(const std::string& text) {
    auto first = text.find(':'), second = text.rfind(':');
    if (first == std::string::npos || first == second) fail("a target is NAME:PORT:PID, not " + text);
    return {text.substr(0, first), static_cast<std::uint16_t>(std::stoi(text.substr(first + 1, second - first - 1))),
            std::stoi(text.substr(second + 1))};
}

inline std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// A markdown table: a column per target, then the first target over each other one.
class Table {
public:
    explicit Table(const std::vector<Target>& targets) {
        std::string head = "| figure |", rule = "|---|";
        for (const auto& t : targets) {
            head += " " + t.name + " |";
            rule += "---|";
        }
        for (std::size_t t = 1; t < targets.size(); ++t) {
            head += " " + targets[0].name + " / " + targets[t].name + " |";
            rule += "---|";
        }
        std::printf("%s\n%s\n", head.c_str(), rule.c_str());
    }
    void row(const std::string& label, const std::vector<double>& figures, int digits, const char* unit) const {
        std::string line = "| " + label + " |";
        for (double f : figures) line += " " + fixed(f, digits) + " " + unit + " |";
        for (std::size_t t = 1; t < figures.size(); ++t)
            line += " " + (figures[t] > 0 ? fixed(figures[0] / figures[t], 2) : std::string("-")) + " |";
        std::printf("%s\n", line.c_str());
    }
};

}  // namespace loopback
