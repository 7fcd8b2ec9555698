// The computer's figures for the system panel: a sample at once and every 2 s while enabled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/system/SystemStats.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

class SystemSource;

class SystemWatcher {
public:
    static constexpr std::chrono::seconds interval{2};
    // The home volume's figures are read at most this often.
    static constexpr std::chrono::seconds diskCache{60};

    // Idle; the system's name and version are read here, once.
    SystemWatcher(Scheduler& scheduler, SystemSource& source);
    virtual ~SystemWatcher() = default;
    SystemWatcher(const SystemWatcher&) = delete;
    SystemWatcher& operator=(const SystemWatcher&) = delete;

    std::function<void(const SystemView&)> onSample;

    // A change starts (a sample at once) or stops sampling; the same value does nothing.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // The last sample; none before the first and after stopping.
    const std::optional<SystemView>& latest() const { return latest_; }
    const std::string& os() const { return os_; }

protected:
    virtual void start();
    // Forgets the last sample and the counters; the disk figures stay cached.
    virtual void stop();
    bool enabled_ = false;

private:
    struct Disk {
        std::int64_t used = 0, total = 0;
        Scheduler::MonotonicTime at;
    };
    struct Net {
        std::vector<InterfaceBytes> counters;
        Scheduler::MonotonicTime at;
    };
    void sample();
    std::int64_t cpu();
    std::pair<std::int64_t, std::int64_t> memory();
    std::pair<std::int64_t, std::int64_t> diskNow();
    std::pair<std::int64_t, std::int64_t> network();
    std::optional<std::pair<std::int64_t, bool>> battery();

    Scheduler& scheduler_;
    SystemSource& source_;
    std::string os_;
    TimerHandle timer_;
    std::optional<SystemView> latest_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> cpuBefore_;
    std::optional<Net> netBefore_;
    std::optional<Disk> disk_;
};

}  // namespace panelwick
