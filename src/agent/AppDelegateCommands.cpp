// The application delegate's command routing: one dashboard message, carried out and
// written to the action log.
#include "agent/AppDelegate.hpp"

#include <exception>

#include "core/apps/SavedLauncher.hpp"
#include "core/base/Text.hpp"
#include "platform/windows/Accessibility.hpp"
#include "platform/runtime/LockSource.hpp"
#include "platform/quick/ScreenCapture.hpp"
#include "platform/windows/WindowSystem.hpp"

namespace panelwick {

namespace {

// Without a live state, every branch that reads it refuses, so a command stands as decided;
// only a refusal for what the message named may change with the live state.
bool needsLive(const Decision& decision) {
    const auto refusal = decision.refusal();
    return refusal && *refusal != Refusal::locked && *refusal != Refusal::malformed;
}

}  // namespace

void AppDelegate::handle(const std::string& text, const std::string& device, const Server::Reply& reply) {
    const bool locked = lock_->isLocked();
    // Most refusals (and many commands) do not look at the live state: it is built only for
    // the messages whose answer depends on it, and from what the last state showed.
    auto decision = dispatcher_.decide(text, locked, LiveState{});
    if (needsLive(decision)) decision = dispatcher_.decide(text, locked, live(false));
    // The sender learns how each of its messages ended, after any list it asked for.
    auto answer = [&](const std::string& outcome) {
        if (reply) reply(ServerMessage::outcome(outcome));
    };
    if (auto refusal = decision.refusal()) {
        const std::string reason(Refusals::rawValue(*refusal));
        record(device, "refused", reason);
        answer("refused: " + reason);
        return;
    }
    const Command& command = *decision.command();
    const std::string outcome = std::holds_alternative<Command::LockMac>(command.value)
                                    ? lockMac(device)
                                    : route(command, reply);
    record(device, command.summary(), outcome);
    answer(outcome);
}

std::string AppDelegate::route(const Command& command, const Server::Reply& reply) {
    auto send = [&](const ServerMessage& message) {
        if (reply) reply(message);
    };
    return std::visit(
        [&](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Command::Run>) {
                return std::visit(
                    [&](const auto& action) -> std::string {
                        using A = std::decay_t<decltype(action)>;
                        if constexpr (std::is_same_v<A, Action::App>) return runner_->perform(command);
                        else if constexpr (std::is_same_v<A, Action::Media>) return music_->perform(action.command);
                        else return teams_->perform(action.command);
                    },
                    c.action.value);
            } else if constexpr (std::is_same_v<T, Command::App>) {
                if (c.verb != AppVerb::windows) return runner_->perform(command);
                const auto windows = windowControl_->list(c.bundleID);
                if (windows.size() < 2)
                    return runner_->perform(Command{Command::App{AppVerb::activate, c.bundleID}});
                send(dispatcher_.windowsMessage(lock_->isLocked(), c.bundleID, live()));
                return "ok (" + std::to_string(windows.size()) + " windows listed)";
            } else if constexpr (std::is_same_v<T, Command::EdgeProfile>) {
                return edge_->open(c.profile);
            } else if constexpr (std::is_same_v<T, Command::EditLauncher>) {
                return editLauncher(c.edit, reply);
            } else if constexpr (std::is_same_v<T, Command::Volume>) {
                return volume_->set(c.level);
            } else if constexpr (std::is_same_v<T, Command::OpenRecent>) {
                return recent_->open(c.file);
            } else if constexpr (std::is_same_v<T, Command::Light>) {
                return lights_->set(c.light, c.change);
            } else if constexpr (std::is_same_v<T, Command::RaiseWindow>) {
                return windowControl_->raise(c.window);
            } else if constexpr (std::is_same_v<T, Command::Desktop>) {
                return desktop(c.move);
            } else if constexpr (std::is_same_v<T, Command::OpenFolder>) {
                return runner_->open(c.folder);
            } else if constexpr (std::is_same_v<T, Command::JoinMeeting>) {
                return calendar_->join(c.url);
            } else if constexpr (std::is_same_v<T, Command::Focus>) {
                return quick_->runFocus(c.shortcut);
            } else if constexpr (std::is_same_v<T, Command::Capture>) {
                return capture(c.kind);
            } else if constexpr (std::is_same_v<T, Command::Awake>) {
                return quick_->setAwake(c.on);
            } else if constexpr (std::is_same_v<T, Command::NewItem>) {
                return quick_->newItem(c.item);
            } else if constexpr (std::is_same_v<T, Command::ListInstalled>) {
                installed_ = resolver_.installed();
                send(dispatcher_.installedMessage(lock_->isLocked(), live()));
                return "ok";
            } else if constexpr (std::is_same_v<T, Command::ListDesktops>) {
                const auto windows = windowControl_->listAll(dispatcher_.visible(apps_->lastSnapshot()));
                send(dispatcher_.desktopsMessage(lock_->isLocked(), live()));
                if (!platform_.windowSystem.isTrusted()) return "no Accessibility permission";
                return "ok (" + std::to_string(windows.size()) + " windows listed)";
            } else if constexpr (std::is_same_v<T, Command::ListLibrary>) {
                installed_ = resolver_.installed();
                send(dispatcher_.libraryMessage(lock_->isLocked(), live()));
                return "ok (" + std::to_string(installed_.size()) + " apps)";
            } else {
                static_assert(std::is_same_v<T, Command::LockMac>);
                return "not handled here";
            }
        },
        command.value);
}

std::string AppDelegate::editLauncher(const LauncherEdit& edit, const Server::Reply& reply) {
    // The edit is made on the launcher as shown and carried over to the saved list, so
    // saved apps that are not found just now stay in the file.
    const auto& shown = dispatcher_.launcherBundleIDs;
    std::vector<std::string> saved = shown;
    auto loaded = launcherStore_.load();
    if (loaded.note) log(*loaded.note);
    if (loaded.bundleIDs) saved = std::move(*loaded.bundleIDs);
    auto next = SavedLauncher::edit(saved, shown, edit);
    // The dispatcher counted only the apps shown; the saved list has the last word.
    if (next.refusal) return "refused: " + *next.refusal;
    // Written on the store's queue while the dashboards get the state: a write that fails
    // there puts the launcher back as the file has it.
    auto names = next.saved;
    try {
        launcherStore_.saveLater(std::move(next.saved), whileAlive([this](const std::string& error) {
            log("Launcher: the edit could not be saved: " + error);
            auto onDisk = launcherStore_.load();
            applyLauncher(onDisk.bundleIDs ? *onDisk.bundleIDs : settings_.applied(config_).launcher);
            broadcastState();
        }));
    } catch (const std::exception& e) {
        return std::string("failed: ") + e.what();
    }
    // Only the launcher changed: the rest of what apply() sets up stays as it is, and the
    // running apps are those the last state showed.
    applyLauncher(names);
    const bool locked = lock_->isLocked();
    const auto state = live(false);
    if (server_) server_->broadcast(dispatcher_.outbound(locked, state));
    if (reply) reply(dispatcher_.installedMessage(locked, state));
    return "ok";
}

void AppDelegate::applyLauncher(const std::vector<std::string>& names) {
    auto resolution = resolver_.resolve(names);
    dispatcher_ = Dispatcher(settings_.applied(config_), resolution.apps);
    if (!resolution.missing.empty()) log("Launcher: not found on this computer: " + text::joined(resolution.missing, ", "));
}

// The "(shortcut)" in the outcome tells a lock made by keystroke from one made through the lock
// source, which logs a plain "ok".
std::string AppDelegate::keystroke(std::uint16_t keyCode, std::uint64_t flags) {
    if (!platform_.accessibility.isTrusted()) return "no Accessibility permission";
    return platform_.accessibility.postKeystroke(keyCode, flags) ? "ok (shortcut)" : "failed";
}

std::string AppDelegate::moveDesktop(int step) {
    auto& windows = platform_.windowSystem;
    if (!windows.isTrusted()) return "no Accessibility permission";
    const auto current = windows.currentDesktop();
    if (!current) return "failed";
    // Desktops count from zero. With three of them and the last one current, a step of 1 gives 2 +
    // 1 = 3, which is out of range; from the first, a step of -1 gives -1.
    const int target = *current + step;
    // At the first or the last Desktop there is nowhere to go, as with the shortcut.
    if (target < 0 || target >= windows.desktopCount()) return "ok";
    return windows.showDesktop(target) ? "ok" : "failed";
}

std::string AppDelegate::desktop(DesktopMove move) {
    switch (move) {
        // Where the desktop has no overview, saying "ok" would be a lie.
        case DesktopMove::overview: return platform_.windowSystem.showOverview() ? "ok" : "failed";
        case DesktopMove::left: return moveDesktop(-1);
        case DesktopMove::right: return moveDesktop(1);
    }
    return "failed";
}

std::string AppDelegate::capture(CaptureKind kind) {
    // Tested first so that the log names the missing permission instead of a bare "failed".
    if (!platform_.windowSystem.isTrusted()) return "no Accessibility permission";
    return platform_.screenCapture.capture(kind == CaptureKind::tools) ? "ok" : "failed";
}

std::string AppDelegate::lockMac(const std::string& device) {
    if (lightsOffWithLock_) {
        for (const auto& light : lights_->lights()) {
            // Lights already off are neither set nor logged. A light that fails to turn off gets
            // its answer logged, and the lock goes ahead regardless.
            if (!light.state.on) continue;
            const auto answer = lights_->set(light, LightChange{.on = false});
            record(device, "light " + light.name + " off (Lock button)", answer);
        }
    }
    auto& source = platform_.lockSource;
    // The lock source is always tried first. If it fails while a session exists, the outcome is
    // "failed" and no keystroke is sent; the keystroke route also depends on the Accessibility
    // permission.
    if (source.lockScreen()) return "ok";
    // Without a login session there is nothing to ask; only a keystroke could lock then.
    if (source.read().state == LockSource::Reading::State::noSession) return keystroke(12, KeyFlags::commandControl);
    return "failed";
}

}  // namespace panelwick
