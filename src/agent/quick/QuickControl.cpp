#include "agent/quick/QuickControl.hpp"

#include <cerrno>
#include <cstring>

#include "core/base/Text.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

void QuickControl::start() {
    std::weak_ptr<int> life = life_;
    timer_ = services_.scheduler.every(checkInterval, [this, life] {
        if (life.expired()) return;
        checkShortcut();
        expireAwake();
    });
    checkShortcut();
}

void QuickControl::setFocusShortcut(std::optional<std::string> name) {
    if (name == focusShortcut_) return;
    focusShortcut_ = std::move(name);
    checkShortcut();
}

void QuickControl::checkShortcut() {
    if (!focusShortcut_) {
        if (focusReady_) {
            focusReady_ = false;
            if (onChange) onChange();
        }
        return;
    }
    if (checking_) return;
    checking_ = true;
    const std::string name = *focusShortcut_;
    std::weak_ptr<int> life = life_;
    auto& processes = services_.processRunner;
    // The listing; none when the tool failed. None outside: there is no tool.
    using Listing = std::optional<std::string>;
    services_.queue.run(
        [&processes, tool = services_.shortcutsTool]() -> std::optional<Listing> {
            // A tool that is not there is not started, so the check makes no child process.
            if (!files::isExecutable(tool)) return std::nullopt;
            auto result = processes.run({.program = tool, .arguments = {"list"}});
            if (!result.succeeded()) return Listing{};
            return text::repairUTF8(result.output);
        },
        [this, life, name](std::optional<Listing> output) {
            if (life.expired()) return;
            checking_ = false;
            if (!focusShortcut_ || *focusShortcut_ != name) {
                checkShortcut();
                return;
            }
            const bool ready = output && *output && ShortcutNames::list(**output, name);
            // Linux has no Shortcuts tool at all; the Shortcuts app's words are for a tool that is there.
            const std::string text =
                ready     ? "Focus: the Shortcut \"" + name + "\" is there, so the Focus button is shown"
                : !output ? "Focus: Linux has no Shortcuts tool to run \"" + name + "\", so there is no Focus button"
                          : "Focus: no Shortcut called \"" + name + "\" in the Shortcuts app, so there is no Focus button";
            if (text != reported_) {
                reported_ = text;
                if (note) note(text);
            }
            if (focusReady_ != ready) {
                focusReady_ = ready;
                if (onChange) onChange();
            }
        });
}

std::string QuickControl::setAwake(bool on) {
    if (on == awake()) return "ok (already)";
    if (on) {
        auto id = services_.powerAssertions.create(std::string(awakeName));
        if (!id) return "failed";
        assertion_ = *id;
        awakeSince_ = services_.scheduler.monotonic();
    } else {
        services_.powerAssertions.release(assertion_);
        assertion_ = 0;
        awakeSince_.reset();
    }
    if (onChange) onChange();
    return "ok";
}

void QuickControl::expireAwake() {
    // At exactly 14,400 s it is still on; the first check after that ends it. Monotonic time keeps
    // changes to the wall clock out of the count.
    if (!awakeSince_ || services_.scheduler.monotonic() - *awakeSince_ <= awakeLimit) return;
    (void)setAwake(false);
    if (note) note("Keep awake: switched off after four hours");
}

std::string QuickControl::runFocus(const std::string& shortcut) {
    if (!ShortcutNames::isValid(shortcut)) return "refused";
    const auto& tool = services_.shortcutsTool;
    if (!files::isExecutable(tool)) return std::string("failed: ") + std::strerror(errno);
    auto& processes = services_.processRunner;
    // Started, not waited for: neither its status nor its output is used.
    services_.queue.run([&processes, tool, shortcut] {
        (void)processes.run({.program = tool, .arguments = {"run", shortcut}, .timeLimit = std::chrono::minutes(5)});
    });
    return "ok";
}

// An item's app can have several desktop ids; they are tried in order and the first with an entry
// wins.
std::optional<std::pair<std::string, std::string>> QuickControl::installed(const NewItem& item) {
    for (auto id : NewItem::linuxDesktopIDs(item.bundleID)) {
        auto path = services_.apps.workspace().applicationPath(std::string(id));
        if (path) return std::pair{std::string(id), std::move(*path)};
    }
    return std::nullopt;
}

std::optional<std::string> QuickControl::desktopID(const NewItem& item) {
    auto app = installed(item);
    if (!app) return std::nullopt;
    return std::move(app->first);
}

std::vector<NewItem> QuickControl::installedNewItems() {
    std::vector<NewItem> out;
    for (const auto& item : NewItem::all())
        if (installed(item)) out.push_back(item);
    return out;
}

std::string QuickControl::newItem(const NewItem& item) {
    // The keys go later, once the app's window is up: whether any can be sent is asked now.
    WindowSystem& windows = services_.apps.windowSystem();
    if (!windows.isTrusted() || !windows.canSendKeys()) return "no Accessibility permission";
    auto app = installed(item);
    if (!app) return "not installed";
    const auto& [id, path] = *app;
    auto running = services_.apps.running(id);
    const bool wasRunning = running.has_value();
    // A running app comes forward through its window; one without a window is launched,
    // which lets it show one.
    if (!running || !services_.apps.activate(*running)) (void)services_.apps.workspace().launch(path);
    std::erase_if(pending_, [](const TimerHandle& t) { return !t.active(); });
    attempt(id, wasRunning, attempts);
    return wasRunning ? "ok (Ctrl+N)" : "ok (starting the app, then Ctrl+N)";
}

void QuickControl::attempt(std::string id, bool wasRunning, int left) {
    std::weak_ptr<int> life = life_;
    pending_.push_back(services_.scheduler.after(attemptDelay, [this, life, id, wasRunning, left] {
        if (life.expired()) return;
        // Launched meanwhile, so the processes are listed again.
        auto app = services_.apps.running(id, RunningApps::Processes::listed);
        // Launched and ready once it shows a window of its own.
        auto window = app ? RunningApps::front(*app) : std::nullopt;
        if (!window) {
            if (left >= 2) attempt(id, wasRunning, left - 1);
            return;
        }
        (void)services_.apps.windowSystem().activate(window->id);
        const int pid = window->pid > 0 ? window->pid : app->instances.empty() ? 0 : app->instances.front().pid;
        pending_.push_back(services_.scheduler.after(wasRunning ? keyDelayRunning : keyDelayStarted, [this, life, pid] {
            if (life.expired()) return;
            // Sent only while that app holds the focus; otherwise nothing is sent at all.
            (void)services_.apps.windowSystem().sendKeys(pid, KeyChord{.key = std::string(NewItem::newKey), .control = true});
        }));
    }));
}

}  // namespace panelwick
