/*
 * Shows a status line, a menu prompt, alerts and an about panel on a terminal, and turns key
 * presses into menu input. A reader thread polls the input and posts each batch of bytes to the
 * scheduler, where the posted task feeds them to the session in Screen. Status lines and the panel
 * go only to a terminal, and keys are read only when there is a scheduler and both ends are
 * terminals. The destructor stops the reader before it closes the pipe and restores the saved
 * terminal settings.
 */
#include "platform/menu/StatusItem.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "core/menu/TerminalMenu.hpp"
#include "core/menu/TerminalText.hpp"
#include "platform/common/Files.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

namespace {

// A terminal that went away loses the text, nothing more.
void writeAll(int fd, const std::string& text) { (void)files::writeAll(fd, text); }

// What the main thread owns; keys read on the reader thread reach it through posts that
// hold it weakly.
struct Screen {
    int output;
    TerminalSession session;
};

class TerminalStatusItem final : public StatusItem {
public:
    TerminalStatusItem(Scheduler* main, int input, int output)
        : main_(main), input_(input), terminal_(::isatty(output) == 1), screen_(std::make_shared<Screen>()) {
        screen_->output = output;
        // A plain pointer, because Screen holds this callback itself: a shared pointer here would
        // keep Screen alive forever.
        screen_->session.write = [screen = screen_.get()](const std::string& text) { writeAll(screen->output, text); };
        interactive_ = main_ && terminal_ && input >= 0 && ::isatty(input) == 1;
        if (interactive_) startReading();
    }

    ~TerminalStatusItem() override {
        // The thread uses this object's members, so it must end before they go. One byte in the
        // pipe wakes poll() even when no key comes.
        if (reader_.joinable()) {
            const char stop = 0;
            (void)!::write(wake_[1], &stop, 1);
            reader_.join();
        }
        if (wake_[0] >= 0) ::close(wake_[0]);
        if (wake_[1] >= 0) ::close(wake_[1]);
        if (saved_) ::tcsetattr(input_, TCSANOW, &*saved_);
    }

    void showStatus(const std::string& text) override {
        if (!terminal_) return;
        std::string line = terminal::cleaned(text);
        // Repeats are dropped after cleaning. shown_ starts without a value, so even an empty
        // first text is printed.
        if (shown_ == line) return;
        shown_ = line;
        writeAll(screen_->output, "Quillaby: " + line + "\n");
    }

    void setMenu(std::function<std::vector<MenuItem>()> build, std::function<void(const MenuItem&)> choose) override {
        screen_->session.rows = std::move(build);
        screen_->session.choose = std::move(choose);
        if (interactive_ && !hinted_) {
            hinted_ = true;
            writeAll(screen_->output, "Press Enter for the Quillaby menu.\n");
        }
    }

    void alert(const Alert& alert, std::function<void(std::optional<std::size_t>)> then) override {
        if (!interactive_) {
            if (then) then(std::nullopt);
            return;
        }
        screen_->session.alert(alert, std::move(then));
    }

    void showAbout(const AboutPanel& panel) override {
        if (terminal_) writeAll(screen_->output, TerminalMenu::render(panel));
    }

private:
    void startReading() {
        termios attributes{};
        // wake_ keeps -1 when the pipe fails and saved_ is set only past this point, so the
        // destructor undoes just what was done.
        if (::tcgetattr(input_, &attributes) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
            interactive_ = false;
            return;
        }
        saved_ = attributes;
        // Keys one at a time and unechoed; Ctrl-C still interrupts.
        attributes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // read() returns as soon as one byte is there, with no timer.
        attributes.c_cc[VMIN] = 1;
        attributes.c_cc[VTIME] = 0;
        ::tcsetattr(input_, TCSANOW, &attributes);
        std::weak_ptr<Screen> screen = screen_;
        reader_ = std::thread([this, screen] { read(screen); });
    }

    void read(std::weak_ptr<Screen> screen) {
        pollfd fds[2] = {{input_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (true) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the input, so a stop wins over waiting keys.
            if (fds[1].revents) return;
            char buffer[64];
            ssize_t n = ::read(input_, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;  // the terminal is gone
            main_->post([screen, keys = std::string(buffer, static_cast<std::size_t>(n))] {
                // The lock holds Screen for the whole batch, even if a key's action drops the
                // status item.
                auto alive = screen.lock();
                if (!alive) return;
                for (char c : keys) alive->session.key(c);
            });
        }
    }

    Scheduler* main_;
    int input_;
    bool terminal_;
    bool interactive_ = false;
    bool hinted_ = false;
    std::shared_ptr<Screen> screen_;
    std::optional<std::string> shown_;
    std::optional<termios> saved_;
    int wake_[2] = {-1, -1};
    std::thread reader_;
};

}  // namespace

std::unique_ptr<StatusItem> makeTerminalStatusItem(int fd) {
    // Without a scheduler and with -1 as input the item only prints: no thread, no pipe, and
    // alerts are answered at once with no choice.
    return std::make_unique<TerminalStatusItem>(nullptr, -1, fd);
}

std::unique_ptr<StatusItem> makeTerminalStatusItem(Scheduler& main, int input, int output) {
    return std::make_unique<TerminalStatusItem>(&main, input, output);
}

}  // namespace panelwick
