// The meeting control: drives the meeting app over its control interface, by its keyboard
// shortcuts or by its buttons, and publishes the meeting state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/meeting/TeamsMeeting.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "platform/meeting/WebSocketClient.hpp"

namespace panelwick {

class AccessStore;
class AccessibleElement;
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

    // The state read from the app's buttons.
    struct Seen {
        bool muted = false;
        bool camera = false;
        std::optional<bool> hand;
        bool operator==(const Seen&) const = default;
    };

    // Disabled, not connected.
    explicit TeamsControl(Services services);
    virtual ~TeamsControl();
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

    // Pressable roles and the walk's limits.
    static bool isPressable(std::string_view role);
    static constexpr int maxDepth = 59;
    static constexpr int maxElements = 8000;
    static constexpr std::size_t attributeCut = 80;
    static constexpr std::size_t maxIdentifierRows = 800;
    // Depth first, each element before its children; `visit` sees the elements (pressable
    // ones unless `everything`) that have an identifier and ends the walk by answering true.
    // Answers how many elements were looked at.
    using Element = std::shared_ptr<AccessibleElement>;
    using Visit = std::function<bool(const Element&, const std::string& identifier)>;
    static int walk(const Element& root, bool everything, const Visit& visit);
    // An attribute as the walk reads it: line feeds as spaces, at most 80 characters.
    static std::string attributeText(std::string_view raw);
    // The setup aid's identifier: ids and addresses in it masked.
    static std::string anonymised(std::string_view identifier);

protected:
    // For doubles: no services, so the meeting app is never found running.
    TeamsControl();

    bool enabled_ = false;
    bool started_ = false;

private:
    struct Reader;
    struct Reading {
        bool available = false;
        std::optional<Seen> seen;
    };
    using Connection = std::shared_ptr<WebSocketConnection>;

    std::optional<RunningApplication> teams() const;
    void describe(int pid);
    static bool switchOn(Reader& reader, AccessibleTree& tree, int pid);
    void connect();
    void disconnect();
    void stateChanged(const Connection& connection, WebSocketConnection::State state);
    void receive(const Connection& connection);
    void received(const Connection& connection, std::optional<std::string> message, bool ended);
    void publish();
    void set(std::optional<MeetingView> view);
    void report(const std::string& text);

    void look();
    void lookWhileEnabled();
    void apply(Reading reading);
    static std::optional<Seen> readButtons(Reader& reader, const Element& app, Scheduler::MonotonicTime now);
    static bool press(std::string_view identifier, const Element& app);
    static std::optional<std::string> pressReactMenu(const Element& app);
    std::string react(MeetingCommand command, const RunningApplication& app);
    void attempt(Element app, std::string identifier, std::string menu, int tries);
    std::string shortcut(MeetingCommand command, const RunningApplication& app);
    void trySendingKeys();
    void keysSent(MeetingCommand command);
    static std::string buttonList(AccessibleTree& tree, int pid);

    std::optional<Services> s_;
    std::shared_ptr<TeamsControl*> self_;
    TimerHandle timer_, watcher_, keyTimer_;
    std::vector<TimerHandle> later_;

    std::optional<MeetingView> view_;
    Connection connection_;
    bool ready_ = false;
    std::optional<MeetingView> state_;
    std::int64_t requestID_ = 0;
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
