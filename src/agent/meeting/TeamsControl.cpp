#include "agent/meeting/TeamsControl.hpp"

namespace panelwick {

// The meeting app is never found running yet, so there is nothing to connect to.
void TeamsControl::start() {}
void TeamsControl::tick() {}

void TeamsControl::setEnabled(bool on) { enabled_ = on; }

std::optional<MeetingView> TeamsControl::view() const { return std::nullopt; }

std::string TeamsControl::perform(MeetingCommand) {
    if (!enabled_) return "no meeting app set";
    return "Teams is not running";
}

void TeamsControl::listButtons(std::function<void(std::string)> then) {
    if (then) then("Teams is not running.");
}

}  // namespace panelwick
