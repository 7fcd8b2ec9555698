#include "agent/browser/EdgeWatcher.hpp"

namespace panelwick {

// No browser is looked for yet, so there is nothing to refresh.
void EdgeWatcher::start() {}
void EdgeWatcher::refresh() {}

void EdgeWatcher::setSetting(std::string setting) { setting_ = std::move(setting); }

void EdgeWatcher::setConfigured(std::vector<EdgeProfile> profiles) {
    if (profiles == configured_) return;
    configured_ = std::move(profiles);
    if (onChange) onChange();
}

std::optional<Browser> EdgeWatcher::browser() const { return std::nullopt; }
std::vector<EdgeProfile> EdgeWatcher::found() const { return {}; }

std::string EdgeWatcher::open(const EdgeProfile&) {
    if (!browser()) return "no browser";
    return "failed: no browser could be started";
}

}  // namespace panelwick
