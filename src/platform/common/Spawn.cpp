/*
 * Starts a child process with posix_spawn and returns its pid or an error number without waiting
 * for it; reaping the child is left to the caller. start() collects what the child should look
 * like in two RAII holders, one for its descriptors and one for its signals and process group,
 * then builds the argument and environment arrays. These arrays hold bare pointers into strings
 * that must stay alive until the spawn call returns.
 */
#include "platform/common/Spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>

extern char** environ;

namespace panelwick::spawn {

namespace {

// The agent's environment with the extra items in place of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    // Whole names are compared, so an extra PATH=/b drops PATH=/a but leaves PATHEXT=x alone. An
    // item without "=" counts as a name in full.
    auto nameOf = [](std::string_view item) { return item.substr(0, item.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view item(*e);
        bool replaced = std::any_of(extra.begin(), extra.end(),
                                    [&](const std::string& added) { return nameOf(added) == nameOf(item); });
        if (!replaced) env.emplace_back(item);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Owns the list of descriptor steps the child runs before its program starts. Not copyable, since
// a copy would destroy the same list twice.
class Actions {
public:
    Actions() { posix_spawn_file_actions_init(&actions_); }
    ~Actions() { posix_spawn_file_actions_destroy(&actions_); }
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;
    void stream(int target, int from, int nullMode) {
        if (from >= 0)
            posix_spawn_file_actions_adddup2(&actions_, from, target);
        else
            posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", nullMode, 0);
    }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class Attributes {
public:
    Attributes() { posix_spawnattr_init(&attributes_); }
    ~Attributes() { posix_spawnattr_destroy(&attributes_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace

Started start(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty() || argv.front().empty()) return {.pid = -1, .error = ENOENT};

    Actions actions;
    // The steps run in the order added: a source such as descriptor 7 is copied onto its stream
    // first, and only then is everything from 3 up closed.
    actions.stream(0, options.input, O_RDONLY);
    actions.stream(1, options.output, O_WRONLY);
    actions.stream(2, options.error, O_WRONLY);
    // Sockets made without close-on-exec (Asio's are) must not leak into the child.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    Attributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // An ignored or blocked signal would otherwise stay so across exec. Each setting counts only
    // with its bit in the flags below.
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.group == Options::Group::newSession) {
        // No terminal signals from ours, and nothing of ours that signals a group reaches it.
        flags |= POSIX_SPAWN_SETSID;
    } else {
        // Group 0 means the child's own pid becomes its group id.
        posix_spawnattr_setpgroup(attributes.get(), 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(attributes.get(), flags);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Filled completely before pointers are taken, as growing the vector could move its strings.
    std::vector<std::string> env = environmentWith(options.environment);
    std::vector<char*> envp;
    for (auto& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = options.searchPath
                       ? ::posix_spawnp(&pid, args.front(), actions.get(), attributes.get(), args.data(), envp.data())
                       : ::posix_spawn(&pid, args.front(), actions.get(), attributes.get(), args.data(), envp.data());
    // posix_spawn returns the error number itself; errno is not consulted.
    if (rc != 0) return {.pid = -1, .error = rc};
    return {.pid = pid, .error = 0};
}

}  // namespace panelwick::spawn
