// Child processes: the outside tools the agent asks things of. Never through a shell.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panelwick {

struct ProcessRequest {
    std::string program{};               // a path, or a name looked up in PATH
    std::vector<std::string> arguments{};  // the arguments after the program's own name
    std::optional<std::string> input{};  // written to standard input, which is then closed; none: /dev/null
    std::chrono::milliseconds timeLimit{10'000};  // then SIGTERM to the child's process group
    std::chrono::milliseconds killGrace{1'000};   // then SIGKILL
    std::size_t outputLimit = 1 << 20;   // bytes kept of standard output, and of standard error
};

struct ProcessResult {
    enum class Outcome { exited, signalled, timedOut, notStarted };

    Outcome outcome = Outcome::notStarted;
    int exitCode = -1;         // exited (and timedOut, when the child exited on SIGTERM): its status
    int signal = 0;            // signalled, timedOut: the signal that ended it, when one did
    std::string output{};      // standard output, cut at outputLimit bytes
    std::string errorOutput{}; // standard error, cut at outputLimit bytes
    bool outputCut = false;
    bool errorOutputCut = false;
    std::string failure{};     // notStarted: why, as the system words it

    bool succeeded() const { return outcome == Outcome::exited && exitCode == 0; }
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Starts the program, feeds it the input, collects both outputs (past the limit they are
    // read and dropped, so the child never stalls on a full pipe), and reaps it. A program that
    // is absent or cannot be executed gives notStarted. Past the time limit the child's process
    // group gets SIGTERM, and SIGKILL after the grace. Also returns, at the time limit, when the
    // child has exited but something it left behind still holds its output open.
    // Blocks: call it only from a worker queue. Safe to call from several threads at once.
    virtual ProcessResult run(const ProcessRequest& request) = 0;
};

std::unique_ptr<ProcessRunner> makeLinuxProcessRunner();

}  // namespace panelwick
