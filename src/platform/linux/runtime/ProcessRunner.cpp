#include "platform/runtime/ProcessRunner.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/common/Fd.hpp"
#include "platform/common/Spawn.hpp"

namespace panelwick {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    Fd read, write;
};

bool makePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pipe.read = Fd(fds[0]);
    pipe.write = Fd(fds[1]);
    return true;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// One output stream: kept up to the limit, the rest read and dropped.
struct Collector {
    Fd fd;
    std::string* text;
    bool* cut;
    std::size_t limit;

    // False once the stream has ended.
    bool drain() {
        std::array<char, 65536> buffer;
        for (;;) {
            ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
            if (n > 0) {
                auto size = static_cast<std::size_t>(n);
                std::size_t room = limit > text->size() ? limit - text->size() : 0;
                text->append(buffer.data(), std::min(room, size));
                if (size > room) *cut = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            fd.reset();
            return false;
        }
    }
};

// SIGPIPE from writing to a child that stopped reading must not end the agent: it stays
// blocked on this thread while the child runs, and one raised here is taken off again.
class PipeSignalGuard {
public:
    PipeSignalGuard() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
        wasBlocked_ = sigismember(&old_, SIGPIPE) == 1;
    }
    ~PipeSignalGuard() {
        if (raised && !wasBlocked_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{};
                ::sigtimedwait(&set_, nullptr, &zero);
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    bool raised = false;

private:
    sigset_t set_, old_;
    bool wasBlocked_ = false;
};

class LinuxProcessRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessRequest& request) override {
        ProcessResult result;
        if (request.program.empty()) {
            result.failure = std::strerror(ENOENT);
            return result;
        }
        Pipe in, out, err;
        if ((request.input && !makePipe(in)) || !makePipe(out) || !makePipe(err)) {
            result.failure = std::strerror(errno);
            return result;
        }

        std::vector<std::string> argv{request.program};
        argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
        // Own process group, so a time-out reaches what the child started.
        const auto started = spawn::start(argv, {.input = request.input ? in.read.get() : -1,
                                                 .output = out.write.get(),
                                                 .error = err.write.get(),
                                                 .group = spawn::Options::Group::newProcessGroup,
                                                 .searchPath = request.program.find('/') == std::string::npos});
        const pid_t pid = started.pid;
        const int rc = started.error;
        if (rc != 0) {
            result.failure = std::strerror(rc);
            return result;
        }
        in.read.reset();
        out.write.reset();
        err.write.reset();
        supervise(pid, request, in.write, out.read, err.read, result);
        return result;
    }

private:
    static void supervise(pid_t pid, const ProcessRequest& request, Fd& input, Fd& outFd,
                          Fd& errFd, ProcessResult& result) {
        PipeSignalGuard guard;
        Collector collectors[2] = {{std::move(outFd), &result.output, &result.outputCut, request.outputLimit},
                                   {std::move(errFd), &result.errorOutput, &result.errorOutputCut, request.outputLimit}};
        for (auto& c : collectors) setNonBlocking(c.fd.get());
        std::string_view pending = request.input ? std::string_view(*request.input) : std::string_view();
        if (input.valid()) {
            setNonBlocking(input.get());
            if (pending.empty()) input.reset();
        }
        Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

        const auto start = Clock::now();
        const auto deadline = start + request.timeLimit;
        const auto killAt = deadline + request.killGrace;
        bool reaped = false;
        bool terminating = false;
        int status = 0;

        auto reap = [&] {
            if (reaped) return;
            pid_t r;
            do r = ::waitpid(pid, &status, WNOHANG);
            while (r < 0 && errno == EINTR);
            if (r == pid || (r < 0 && errno == ECHILD)) reaped = true;
        };

        for (;;) {
            reap();
            bool outputsOpen = collectors[0].fd.valid() || collectors[1].fd.valid();
            if (reaped && !outputsOpen) break;
            auto now = Clock::now();
            if (!terminating && now >= deadline) {
                if (reaped) {
                    // Exited, but something it started still holds the output: stop waiting.
                    ::kill(-pid, SIGKILL);
                    break;
                }
                terminating = true;
                ::kill(-pid, SIGTERM);
                ::kill(pid, SIGTERM);
            }
            if (terminating && now >= killAt) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                break;
            }

            std::array<pollfd, 4> fds{};
            nfds_t count = 0;
            int outIndex[2] = {-1, -1};
            int inIndex = -1;
            for (int i = 0; i < 2; ++i) {
                if (!collectors[i].fd.valid()) continue;
                outIndex[i] = static_cast<int>(count);
                fds[count++] = {collectors[i].fd.get(), POLLIN, 0};
            }
            if (input.valid()) {
                inIndex = static_cast<int>(count);
                fds[count++] = {input.get(), POLLOUT, 0};
            }
            // The pidfd turns readable when the child exits; the loop's top reaps it.
            if (pidfd.valid() && !reaped) fds[count++] = {pidfd.get(), POLLIN, 0};
            auto until = terminating ? killAt : deadline;
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1);
            // Without a pidfd the child's exit is noticed by looking now and then.
            if (!pidfd.valid() && !reaped) wait = std::min(wait, std::chrono::milliseconds(20));
            int ready = ::poll(fds.data(), count, static_cast<int>(std::max<long long>(wait.count(), 0)));
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;

            for (int i = 0; i < 2; ++i)
                if (outIndex[i] >= 0 && fds[static_cast<std::size_t>(outIndex[i])].revents) collectors[i].drain();
            if (inIndex >= 0 && fds[static_cast<std::size_t>(inIndex)].revents) {
                ssize_t n = ::write(input.get(), pending.data(), pending.size());
                if (n > 0) {
                    pending.remove_prefix(static_cast<std::size_t>(n));
                    if (pending.empty()) input.reset();
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // The child closed its input: the rest is not wanted.
                    if (errno == EPIPE) guard.raised = true;
                    input.reset();
                }
            }
        }
        input.reset();
        for (auto& c : collectors) c.fd.reset();
        if (!reaped) {
            pid_t r;
            do r = ::waitpid(pid, &status, 0);
            while (r < 0 && errno == EINTR);
        }

        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
            result.outcome = ProcessResult::Outcome::exited;
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
            result.outcome = ProcessResult::Outcome::signalled;
        }
        if (terminating) result.outcome = ProcessResult::Outcome::timedOut;
    }
};

}  // namespace

std::unique_ptr<ProcessRunner> makeLinuxProcessRunner() { return std::make_unique<LinuxProcessRunner>(); }

}  // namespace panelwick
