#include "agent/media/VolumeControl.hpp"

namespace panelwick {

// No output can be read yet.
void VolumeControl::start() {}

void VolumeControl::setEnabled(bool on) {
    enabled_ = on;
    if (!on && level_) {
        level_.reset();
        if (onChange) onChange();
    }
}

std::optional<std::int64_t> VolumeControl::level() const { return level_; }

std::string VolumeControl::set(std::int64_t level) {
    if (!enabled_ || level < 0 || level > 100) return "refused";
    return "failed";
}

}  // namespace panelwick
