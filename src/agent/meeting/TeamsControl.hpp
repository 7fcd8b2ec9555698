// The meeting control: the meeting app's state and its buttons.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/meeting/TeamsMeeting.hpp"

namespace panelwick {

class TeamsControl {
public:
    // Disabled, not connected.
    TeamsControl() = default;
    virtual ~TeamsControl() = default;
    TeamsControl(const TeamsControl&) = delete;
    TeamsControl& operator=(const TeamsControl&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // The 5 s tick and the 1.5 s button reading; ticks at once.
    virtual void start();
    // The caller ticks when this changes.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // While enabled and the meeting app runs, connects and publishes its state; otherwise
    // disconnects and clears the view.
    virtual void tick();
    virtual std::optional<MeetingView> view() const;
    // The outcome text of one meeting command.
    virtual std::string perform(MeetingCommand command);
    // The setup aid's text, handed to `then` exactly once on the main thread.
    virtual void listButtons(std::function<void(std::string)> then);

protected:
    bool enabled_ = false;
};

}  // namespace panelwick
