/*
 * Runs the menu and alerts from single typed bytes, in one of three states: idle, menu open or
 * alert waiting. Digits gather in typed_ until Enter turns them into a row or a button, while
 * letters act at once through the rows' keys. Drawing and reading a number both go through
 * choosable, so the number on screen and the row it picks must come from the same list. Alerts
 * wait in alerts_, whose front is the one on screen. The session returns to idle before a choice
 * or an answer is handed out, so the callback may raise an alert itself.
 */
#include "core/menu/TerminalMenu.hpp"

#include "core/menu/TerminalText.hpp"

namespace panelwick {

namespace TerminalMenu {

namespace {

const char* const menuPrompt = "Number and Enter to choose, Esc to close: ";

// Toggles show an empty box when off; other rows show a box only when checked.
bool isToggle(const MenuItem& item) {
    return item.action == MenuAction::toggleSetting || item.action == MenuAction::toggleLoginItem;
}

}  // namespace

// Returns positions in `items`, not the numbers typed. For the status menu, whose first two rows
// are a label and a separator, the first entry is 2, so typing 1 picks items[2].
std::vector<std::size_t> choosable(const std::vector<MenuItem>& items) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].separator && items[i].enabled && (items[i].action != MenuAction::none || !items[i].submenu.empty()))
            out.push_back(i);
    return out;
}

std::optional<std::size_t> keyed(const std::vector<MenuItem>& items, char key) {
    // The size test keeps rows without a key from being read at key[0]. The first match wins, and
    // submenus are not searched.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].enabled && items[i].key.size() == 1 && items[i].key[0] == key) return i;
    return std::nullopt;
}

std::string lines(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    // Splitting comes before cleaning, which would turn line feeds into spaces. The `<=` keeps a
    // last empty line: "a\n" gives "a" and a blank line, and empty text gives one blank line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out += terminal::cleaned(std::string_view(text).substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return out;
}

std::string render(const std::vector<MenuItem>& items) {
    const auto numbered = choosable(items);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        if (item.separator) {
            out += "     ----------\n";
            continue;
        }
        // choosable returns rising positions, so one cursor is enough to match them to rows.
        if (next < numbered.size() && numbered[next] == i) {
            const std::string n = std::to_string(++next);
            // Padding makes "  1) " and " 10) " both five characters wide, level with the blank
            // prefix of unnumbered rows.
            out += std::string(n.size() < 2 ? 2 : 1, ' ') + n + ") ";
        } else {
            out += "     ";
        }
        if (isToggle(item)) out += item.checked ? "[x] " : "[ ] ";
        else if (item.checked) out += "[x] ";
        out += terminal::cleaned(item.title);
        if (!item.key.empty()) out += "  (" + terminal::cleaned(item.key) + ")";
        if (!item.submenu.empty()) out += " >";
        out += "\n";
    }
    return out;
}

std::string render(const Alert& alert) {
    std::string out = "\n" + lines(alert.message);
    if (!alert.informative.empty()) out += lines(alert.informative);
    if (alert.buttons.empty()) return out + "Press Enter: ";
    for (std::size_t i = 0; i < alert.buttons.size(); ++i)
        out += "  " + std::to_string(i + 1) + ") " + terminal::cleaned(alert.buttons[i]) + "\n";
    return out + "Number and Enter to answer (Enter alone: 1): ";
}

std::string render(const AboutPanel& panel) {
    std::string version = "Version " + terminal::cleaned(panel.version);
    if (!panel.build.empty()) version += " (" + terminal::cleaned(panel.build) + ")";
    return "\n" + lines(panel.name) + version + "\n" + lines(panel.credits);
}

}  // namespace TerminalMenu

void TerminalSession::alert(const Alert& alert, std::function<void(std::optional<std::size_t>)> then) {
    // Queued before the state is looked at, because showNextAlert draws the front of the queue. If
    // another alert is open, answer brings this one up later.
    alerts_.push_back({alert, std::move(then)});
    if (state_ == State::alert) return;
    if (state_ == State::menu) closeMenu(nullptr);
    showNextAlert();
}

void TerminalSession::key(char c) {
    const bool enterKey = c == '\r' || c == '\n';
    const bool digit = c >= '0' && c <= '9';
    if (state_ == State::idle) {
        if (enterKey || c == 'm') {
            openMenu();
        } else if (c >= 'a' && c <= 'z' && rows) {
            // Rows are fetched again for a shortcut, so one that is disabled by now does not fire.
            auto items = rows();
            if (auto i = TerminalMenu::keyed(items, c); i && choose) choose(items[*i]);
        }
        return;
    }
    if (digit) {
        // Four digits at most keep the value within 9999, so std::stoul cannot overflow. Further
        // digits are not echoed, and the screen still matches typed_.
        if (typed_.size() < 4) {
            typed_ += c;
            out(std::string(1, c));
        }
    } else if (c == 0x7f || c == 0x08) {
        if (!typed_.empty()) {
            typed_.pop_back();
            // Steps back, blanks the digit and steps back again; skipped when nothing is typed, or
            // it would eat into the prompt.
            out("\b \b");
        }
    } else if (enterKey) {
        enter();
    } else if (c == 0x1b) {
        // Esc still runs the alert's callback, with no button, so the caller learns that the
        // question was dismissed.
        if (state_ == State::alert) answer(std::nullopt);
        else closeMenu("closed");
    } else if (state_ == State::menu && c == 'm') {
        closeMenu("closed");
    } else if (state_ == State::menu && !inSubmenu_ && c >= 'a' && c <= 'z') {
        if (auto i = TerminalMenu::keyed(shown_, c)) {
            // Copied because closeMenu clears shown_, which would leave a reference dangling.
            MenuItem item = shown_[*i];
            closeMenu(nullptr);
            if (choose) choose(item);
        }
    }
}

void TerminalSession::openMenu() {
    auto items = rows ? rows() : std::vector<MenuItem>{};
    state_ = State::menu;
    inSubmenu_ = false;
    shown_ = std::move(items);
    showMenu(shown_);
}

void TerminalSession::showMenu(const std::vector<MenuItem>& items) {
    typed_.clear();
    out("\n" + TerminalMenu::render(items) + TerminalMenu::menuPrompt);
}

void TerminalSession::closeMenu(const char* why) {
    state_ = State::idle;
    typed_.clear();
    shown_.clear();
    // A null reason prints only a line break, for when an action or an alert follows.
    out(why ? std::string("\n(") + why + ")\n" : std::string("\n"));
}

void TerminalSession::enter() {
    if (state_ == State::alert) {
        const Alert& shown = alerts_.front().alert;
        // An alert without buttons counts as having one answer, so Enter alone or 1 both give
        // index 0. With two buttons, 2 gives index 1, while 0 and 3 draw the question again.
        const std::size_t count = shown.buttons.empty() ? 1 : shown.buttons.size();
        if (typed_.empty()) return answer(0);
        const std::size_t n = std::stoul(typed_);
        if (n >= 1 && n <= count) return answer(n - 1);
        typed_.clear();
        out("\nNo such answer. " + TerminalMenu::render(shown));
        return;
    }
    if (typed_.empty()) return closeMenu("closed");
    const std::size_t n = std::stoul(typed_);
    const auto numbered = TerminalMenu::choosable(shown_);
    if (n < 1 || n > numbered.size()) {
        typed_.clear();
        out("\nNo row " + std::to_string(n) + ". " + TerminalMenu::menuPrompt);
        return;
    }
    // A copy, since shown_ is replaced by the submenu or cleared by closeMenu while the item is
    // still needed.
    MenuItem item = shown_[numbered[n - 1]];
    if (!item.submenu.empty()) {
        // The submenu takes the place of its parent: Esc closes everything rather than going back,
        // and letter shortcuts stay off until openMenu resets the flag.
        inSubmenu_ = true;
        shown_ = item.submenu;
        showMenu(shown_);
        return;
    }
    closeMenu(nullptr);
    if (choose) choose(item);
}

void TerminalSession::showNextAlert() {
    if (alerts_.empty()) return;
    state_ = State::alert;
    typed_.clear();
    out(TerminalMenu::render(alerts_.front().alert));
}

void TerminalSession::answer(std::optional<std::size_t> button) {
    // Taken off the queue before the callback runs, since the callback may call alert and change
    // the queue.
    Pending done = std::move(alerts_.front());
    alerts_.pop_front();
    state_ = State::idle;
    typed_.clear();
    out("\n");
    if (done.then) done.then(button);
    // The callback may already have drawn the next alert. If B is waiting and A's callback raises
    // C, alert draws B and sets the state, so this test keeps B from being drawn twice.
    if (state_ == State::idle && !alerts_.empty()) showNextAlert();
}

}  // namespace panelwick
