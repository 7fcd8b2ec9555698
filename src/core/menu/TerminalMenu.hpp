// The status menu, alerts and the About panel as a terminal shows them: numbered rows a
// number chooses, prompts a number answers. Pure: keys come in, text goes out through
// the callbacks, and every piece of outside text is cleaned before it is written.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/menu/StatusMenu.hpp"

namespace panelwick {

namespace TerminalMenu {
// The rows a number chooses, 1 for the first: enabled rows with an action or a submenu.
std::vector<std::size_t> choosable(const std::vector<MenuItem>& items);
// The enabled row whose key equivalent is `key`.
std::optional<std::size_t> keyed(const std::vector<MenuItem>& items, char key);
// One line per row, ending in line feeds.
std::string render(const std::vector<MenuItem>& items);
std::string render(const Alert& alert);
std::string render(const AboutPanel& panel);
// Text as lines for the terminal: each line cleaned, line feeds kept.
std::string lines(const std::string& text);
}  // namespace TerminalMenu

class TerminalSession {
public:
    // Asked for the rows each time the menu opens.
    std::function<std::vector<MenuItem>()> rows;
    std::function<void(const MenuItem&)> choose;
    std::function<void(const std::string&)> write;

    // Shown at once unless another alert waits for its answer; closes an open menu.
    void alert(const Alert& alert, std::function<void(std::optional<std::size_t>)> then);
    // One byte typed.
    void key(char c);

    bool menuOpen() const { return state_ == State::menu; }
    bool alertOpen() const { return state_ == State::alert; }

private:
    enum class State { idle, menu, alert };
    struct Pending {
        Alert alert;
        std::function<void(std::optional<std::size_t>)> then;
    };

    void openMenu();
    void showMenu(const std::vector<MenuItem>& items);
    void closeMenu(const char* why);
    void enter();
    void showNextAlert();
    void answer(std::optional<std::size_t> button);
    void out(const std::string& text) {
        if (write) write(text);
    }

    State state_ = State::idle;
    std::vector<MenuItem> shown_;  // the menu or submenu on screen
    bool inSubmenu_ = false;
    std::string typed_;
    std::deque<Pending> alerts_;
};

}  // namespace panelwick
