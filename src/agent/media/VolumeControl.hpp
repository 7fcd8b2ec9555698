// The output volume.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace panelwick {

class VolumeControl {
public:
    // Off, no level.
    VolumeControl() = default;
    virtual ~VolumeControl() = default;
    VolumeControl(const VolumeControl&) = delete;
    VolumeControl& operator=(const VolumeControl&) = delete;

    std::function<void()> onChange;

    // Reads every 3 s and at once.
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
};

}  // namespace panelwick
