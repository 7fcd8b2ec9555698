// The meeting control: drives the meeting app over its control interface, by its keyboard
// shortcuts or by its buttons, and publishes the meeting state. The interface's link, the
// buttons and the setup aid are their own files; this one chooses among them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/meeting/TeamsButtons.hpp"
#include "agent/meeting/TeamsInterface.hpp"
#include "agent/meeting/TeamsSetupAid.hpp"
#include "core/meeting/TeamsMeeting.hpp"
#include "platform/meeting/WebSocketClient.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

class AccessStore;
class AccessibleTree;
class WindowSystem;
class WorkQueue;
class WorkerPool;
class Workspace;
struct RunningApplication;

class TeamsControl {
public:
    struct Services {
        Scheduler& scheduler;
        WorkerPool& workers;  // the button readings run on a serial queue of their own
        Workspace& workspace;
        WindowSystem& windows;
        WebSocketClient& webSocketClient;
        AccessibleTree& tree;
        AccessStore& store;
        std::uint16_t port = TeamsAPI::port;
    };

    using Seen = TeamsButtons::Seen;

    // Disabled, not connected.
    explicit TeamsControl(Services services);
    virtual ~TeamsControl();
    TeamsControl(const TeamsControl&) = delete;
    TeamsControl& operator=(const TeamsControl&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // The 5 s tick, and the 1.5 s button reading while the app runs; ticks at once.
    virtual void start();
    // The caller ticks when this changes.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // While enabled and the meeting app runs, connects and publishes its state; otherwise
    // disconnects and clears the view.
    virtual void tick();
    // The running apps changed: ticks at once when the meeting app came or went.
    void appsChanged();
    virtual std::optional<MeetingView> view() const;
    // The outcome text of one meeting command.
    virtual std::string perform(MeetingCommand command);
    // The setup aid's text, handed to `then` exactly once on the main thread.
    virtual void listButtons(std::function<void(std::string)> then);

    // The walk and its pieces, as the buttons and the setup aid share them.
    using Element = TeamsButtons::Element;
    static constexpr auto isPressable = &TeamsButtons::isPressable;
    static constexpr auto walk = &TeamsButtons::walk;
    static constexpr auto attributeText = &TeamsButtons::attributeText;
    static constexpr auto anonymised = &TeamsSetupAid::anonymised;

protected:
    // For doubles: no services, so the meeting app is never found running.
    TeamsControl();

    bool enabled_ = false;
    bool started_ = false;

private:
    using Reader = TeamsButtons::Reader;
    struct Reading {
        bool available = false;
        std::optional<Seen> seen;
    };

    std::optional<RunningApplication> teams() const;
    void describe(int pid);
    bool ready() const { return link_ && link_->ready(); }
    void disconnect();
    void publish();
    void set(std::optional<MeetingView> view);
    void report(const std::string& text);

    void look();
    void lookWhileRunning(bool running);
    void apply(Reading reading);
    std::string react(MeetingCommand command, const RunningApplication& app);
    void attempt(Element app, std::string identifier, std::string menu, int tries);
    std::string shortcut(MeetingCommand command, const RunningApplication& app);
    void trySendingKeys();
    void keysSent(MeetingCommand command);

    std::optional<Services> s_;
    std::shared_ptr<TeamsControl*> self_;
    TimerHandle timer_, watcher_, keyTimer_;
    std::vector<TimerHandle> later_;

    std::optional<MeetingView> view_;
    std::unique_ptr<TeamsInterface> link_;
    std::string reported_;
    std::map<std::string, Scheduler::MonotonicTime> reportedAt_;
    bool assumedHand_ = false;

    std::optional<Seen> seen_;
    bool trusted_ = false;  // the accessibility bus answered at the last reading
    bool reading_ = false;
    int misses_ = 0;
    std::optional<Scheduler::MonotonicTime> lastSeen_;
    bool leaving_ = false;
    std::shared_ptr<Reader> reader_;
    std::unique_ptr<WorkQueue> queue_;

    // Shortcuts waiting for the app's window to take the focus.
    struct PendingKeys {
        int pid = 0;
        std::vector<MeetingCommand> commands;
        int tries = 0;
    };
    std::optional<PendingKeys> pendingKeys_;
};

}  // namespace panelwick
