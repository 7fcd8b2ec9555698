// The computer's figures for the system panel.
#pragma once

#include <functional>

#include "core/system/SystemStats.hpp"

namespace panelwick {

class SystemWatcher {
public:
    // Idle; the system version text is fixed here.
    SystemWatcher() = default;
    virtual ~SystemWatcher() = default;
    SystemWatcher(const SystemWatcher&) = delete;
    SystemWatcher& operator=(const SystemWatcher&) = delete;

    std::function<void(const SystemView&)> onSample;

    // The caller starts or stops on a change.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // Samples at once, then every 2 s, also while a menu is open.
    virtual void start();
    // Stops and forgets the counters.
    virtual void stop();

protected:
    bool enabled_ = false;
};

}  // namespace panelwick
