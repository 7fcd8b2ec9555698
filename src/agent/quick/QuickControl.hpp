// The quick actions: the Focus shortcut, keep-awake and the new-item buttons.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/apps/RunningApps.hpp"
#include "core/quick/Extras.hpp"
#include "platform/quick/PowerAssertions.hpp"
#include "platform/runtime/ProcessRunner.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "platform/runtime/WorkerPool.hpp"

namespace panelwick {

class QuickControl {
public:
    static constexpr std::chrono::seconds checkInterval{60};
    static constexpr std::chrono::seconds awakeLimit{14400};
    static constexpr int attempts = 30;
    static constexpr std::chrono::milliseconds attemptDelay{500};
    static constexpr std::chrono::milliseconds keyDelayRunning{100};
    static constexpr std::chrono::milliseconds keyDelayStarted{1500};
    static constexpr std::string_view awakeName = "Quillaby: kept awake from a dashboard";

    struct Services {
        Scheduler& scheduler;
        WorkQueue& queue;  // the shared utility queue
        ProcessRunner& processRunner;
        RunningApps apps;
        PowerAssertions& powerAssertions;
        std::string shortcutsTool = "/usr/bin/shortcuts";
    };

    // No shortcut, not ready, not awake, no timer.
    explicit QuickControl(Services services) : services_(std::move(services)) {}
    virtual ~QuickControl() = default;
    QuickControl(const QuickControl&) = delete;
    QuickControl& operator=(const QuickControl&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // Re-checks the Focus shortcut and the keep-awake limit every 60 s; checks at once.
    virtual void start();
    // Looked up again when it changes.
    virtual void setFocusShortcut(std::optional<std::string> name);
    const std::optional<std::string>& focusShortcut() const { return focusShortcut_; }
    // The Focus shortcut exists; keep-awake is on.
    virtual bool focusReady() const { return focusReady_; }
    virtual bool awake() const { return awakeSince_.has_value(); }
    bool checking() const { return checking_; }
    // "ok (already)", "ok" or "failed"; calls onChange on a change.
    virtual std::string setAwake(bool on);
    // Starts the shortcut without waiting: "refused" for an invalid name, "ok", "failed: <why>".
    virtual std::string runFocus(const std::string& shortcut);
    // Makes a new item in the app: "ok (Ctrl+N)", "ok (starting the app, then Ctrl+N)",
    // "no Accessibility permission" or "not installed". The key follows later.
    virtual std::string newItem(const NewItem& item);
    // The catalogue's new items whose app is installed, in catalogue order.
    virtual std::vector<NewItem> installedNewItems();

    // The desktop id under which the item's app is installed here; none when it is not.
    std::optional<std::string> desktopID(const NewItem& item);

    // The timer's work, also callable on its own.
    void checkShortcut();
    void expireAwake();

protected:
    // The desktop id under which the item's app is installed, with its entry's path.
    std::optional<std::pair<std::string, std::string>> installed(const NewItem& item);
    void attempt(std::string id, bool wasRunning, int left);

    Services services_;
    std::optional<std::string> focusShortcut_;
    bool focusReady_ = false;
    TimerHandle timer_;
    bool checking_ = false;
    std::string reported_;
    std::uint32_t assertion_ = 0;
    std::optional<Scheduler::MonotonicTime> awakeSince_;
    std::vector<TimerHandle> pending_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace panelwick
