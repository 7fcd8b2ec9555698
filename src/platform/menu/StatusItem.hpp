// The agent's status item: its one-line status, the menu that opens from it, alerts and
// the About panel. Outside text may reach all of them: control characters and escape
// sequences never reach the screen as such.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/menu/StatusMenu.hpp"

namespace asio {
class io_context;
}

namespace panelwick {

class Scheduler;

class StatusItem {
public:
    virtual ~StatusItem() = default;
    // Shows the status line. Never blocks for long.
    virtual void showStatus(const std::string& text) = 0;
    // From now on the menu can open: `build` gives its rows each time it opens, and
    // `choose` is called on the main thread with the row chosen (a submenu's row too).
    virtual void setMenu(std::function<std::vector<MenuItem>()> build, std::function<void(const MenuItem&)> choose) = 0;
    // Shows the alert; `then` is called once, on the main thread, with the chosen button's
    // index, or none when nobody can answer (no terminal) or it was dismissed.
    virtual void alert(const Alert& alert, std::function<void(std::optional<std::size_t>)> then) = 0;
    virtual void showAbout(const AboutPanel& panel) = 0;
};

// Writes "Quillaby: <status>" as a line of its own to `fd` each time the status changes,
// when `fd` is a terminal; with no terminal it shows nothing. No menu opens from it.
std::unique_ptr<StatusItem> makeTerminalStatusItem(int fd = 1);

// The same, and when `input` and `output` are both terminals the menu too: Enter (or "m")
// shows it as numbered rows, a number and Enter chooses one, the rows' own keys act at
// once; alerts are prompts that a number answers; the About panel is printed. Keys are
// read on a thread of its own and handed to `main`. With no terminal nothing is read,
// nothing blocks, and alerts are answered none at once.
std::unique_ptr<StatusItem> makeTerminalStatusItem(Scheduler& main, int input, int output);

// On the desktop: the item on the session bus, as a StatusNotifierItem whose menu goes over
// com.canonical.dbusmenu, registered with the tray's watcher and again whenever a watcher
// takes its name; the menu is built when the tray is about to show it. Alerts are
// notifications with their buttons as actions. `terminal` shows everything as well (its
// alerts only where no notification could be shown). Without a session bus, `terminal` alone.
// `iconName` names the icon in the desktop's theme, looked up in `iconThemePath` first; a drawn
// one is offered too, for a copy that installed none.
std::unique_ptr<StatusItem> makeDesktopStatusItem(asio::io_context& loop, std::unique_ptr<StatusItem> terminal,
                                                  std::string iconName, std::string iconThemePath);

}  // namespace panelwick
