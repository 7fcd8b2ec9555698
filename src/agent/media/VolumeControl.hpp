// The output volume.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

class AudioOutput;
class WorkQueue;
class WorkerPool;

class VolumeControl {
public:
    // While the output's changes cannot be heard, it is read this often.
    static constexpr std::chrono::milliseconds pollInterval{3000};

    // Off, no level; without an output it never reads.
    VolumeControl();
    // Reads and sets through `output` on a serial queue of its own from `workers`.
    VolumeControl(Scheduler& scheduler, WorkerPool& workers, AudioOutput& output);
    virtual ~VolumeControl();
    VolumeControl(const VolumeControl&) = delete;
    VolumeControl& operator=(const VolumeControl&) = delete;

    std::function<void()> onChange;

    // Reads at once, and again whenever the output changes.
    virtual void start();
    // Reacts every time it is set: off clears the level (onChange when there was one), on
    // starts a reading unless one is under way.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // 0...100, none until read.
    virtual std::optional<std::int64_t> level() const;
    // "refused" unless on and 0...100; otherwise "ok" once the new level is on its way.
    virtual std::string set(std::int64_t level);

protected:
    bool enabled_ = false;
    std::optional<std::int64_t> level_;

private:
    struct Services;
    void refresh();

    std::unique_ptr<Services> services_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    TimerHandle poll_;
    bool asking_ = false;
    bool again_ = false;  // a change was heard while a read was under way
};

}  // namespace panelwick
