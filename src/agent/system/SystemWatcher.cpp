#include "agent/system/SystemWatcher.hpp"

namespace panelwick {

void SystemWatcher::setEnabled(bool on) { enabled_ = on; }

// Nothing is sampled yet.
void SystemWatcher::start() {}
void SystemWatcher::stop() {}

}  // namespace panelwick
