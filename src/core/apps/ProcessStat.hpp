// The fields of /proc/<pid>/stat that the running-apps list needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace panelwick {

struct ProcessStat {
    char state = '?';           // field 3: 'R', 'S', 'Z', ...
    int parent = 0;             // field 4: the parent's pid, 0 when it has none in this namespace
    std::uint64_t started = 0;  // field 22: clock ticks after boot

    // Total: never throws. The command name in parentheses may hold anything, spaces and
    // ')' included, so fields are counted from the last ')'. None when there is no ')',
    // fewer than 20 fields follow it on its line, the state is not one character, or the
    // parent or the start time is not a decimal number of at least 0.
    static std::optional<ProcessStat> parse(std::string_view text);

    bool operator==(const ProcessStat&) const = default;
};

// The last pid the kernel gave out, the fifth field of /proc/loadavg ("0.10 0.20 0.30 1/188
// 3433"). Every new process or thread takes one, so while it stays the same no process was
// made and no pid was taken again. None unless the line has exactly those five fields.
std::optional<std::uint64_t> lastPidOfLoadavg(std::string_view text);

// The process a task belongs to, from the "Tgid:" line of /proc/<pid>/status: the pid itself
// for a process, another for a thread, which /proc also answers for by its own id. None
// without that line or a decimal number on it.
std::optional<std::uint64_t> threadGroupOfStatus(std::string_view text);

}  // namespace panelwick
