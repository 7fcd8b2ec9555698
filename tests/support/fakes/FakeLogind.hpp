// Runs tests/e2e/standins/fake_logind.py: a private D-Bus bus with a fake systemd-logind on it,
// driven line by line (see the script's own help for its options and commands).
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts the script as a child process and talks to it over two pipes: commands go to its stdin
// and answers come back as lines on its stdout. The constructor returns only after a first line
// that starts with "ready ", so address() can be used as soon as the object exists. Startup,
// command() and the destructor share one line reader and its buffer, so output is consumed in the
// order it arrives.
extern char** environ;

namespace panelwick::test {

class FakeLogind {
public:
    explicit FakeLogind(std::vector<std::string> options = {}) {
        const std::string script = std::string(PANELWICK_SOURCE_DIR) + "/tests/e2e/standins/fake_logind.py";
        int toChild[2], fromChild[2];
        // Close-on-exec keeps the parent's ends out of the child, while the copies that adddup2
        // puts on 0 and 1 stay open. A child holding the write end of its own stdin would never
        // see end of input after the parent closes in_.
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::vector<std::string> args = {"/usr/bin/python3", script};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of args, which must stay unchanged until the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + script);
        }
        auto first = line(std::chrono::seconds(20));
        if (!first || first->rfind("ready ", 0) != 0)
            throw std::runtime_error("fake logind did not start (needs dbus-daemon, python3-dbus, python3-gi): " +
                                     first.value_or("no answer"));
        // Drops the six characters of "ready ": "ready unix:path=/x" leaves "unix:path=/x".
        address_ = first->substr(6);
    }

    ~FakeLogind() {
        if (in_ >= 0) {
            const char quit[] = "quit\n";
            [[maybe_unused]] auto n = ::write(in_, quit, sizeof quit - 1);
            ::close(in_);
        }
        // Its last answer is read, so it never writes into a closed pipe.
        if (pid_ > 0) {
            bool ended = false;
            for (int i = 0; i < 100 && !ended; ++i) {
                // Each round drains the pending lines, waiting up to 50 ms for another, then
                // checks for the exit without blocking. A child that stays silent with its stdout
                // open gets about 100 x 50 ms = 5 s before SIGTERM.
                while (line(std::chrono::milliseconds(50))) {
                }
                ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            }
            if (!ended) {
                ::kill(pid_, SIGTERM);  // it stops its bus on SIGTERM
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0) ::close(out_);
    }

    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    const std::string& address() const { return address_; }

    // Sends one command and gives its answer line ("ok ..." or "error ...").
    std::string command(const std::string& text) {
        const std::string out = text + "\n";
        if (::write(in_, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
            throw std::runtime_error("fake logind is gone");
        auto answer = line(std::chrono::seconds(10));
        if (!answer) throw std::runtime_error("fake logind did not answer " + text);
        return *answer;
    }

private:
    std::optional<std::string> line(std::chrono::milliseconds limit) {
        // One deadline covers the whole call, so a line that arrives in pieces does not restart
        // the limit.
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The buffer is checked before polling because one read may bring several lines: "ok
            // 1\nok 2\n" gives "ok 1" now and keeps "ok 2\n" for the next call, even if the pipe
            // stays quiet.
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return std::nullopt;
            char chunk[4096];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string address_, buffer_;
};

}  // namespace panelwick::test
