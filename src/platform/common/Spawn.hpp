// The one way the agent starts a child: posix_spawn with an argument vector, never a shell.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace panelwick::spawn {

struct Options {
    // Where the child's standard streams come from: a descriptor of ours, or /dev/null when -1.
    int input = -1, output = -1, error = -1;
    // Extra NAME=value items; they replace the agent's own of the same name.
    std::vector<std::string> environment{};
    // A session of its own (apps the agent opens), or a process group of its own (tools it
    // runs and may signal as a group).
    enum class Group { newSession, newProcessGroup } group = Group::newProcessGroup;
    bool searchPath = true;  // a bare program name is looked up in PATH
};

struct Started {
    pid_t pid = -1;
    int error = 0;  // errno of a start that failed; then pid is -1
};

// Starts argv[0] with argv. Descriptors past 2 never reach the child, signals are reset to
// their defaults and unblocked.
Started start(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace panelwick::spawn
