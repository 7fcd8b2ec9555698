#include "platform/StatusItem.hpp"

#include <cerrno>
#include <optional>
#include <unistd.h>

#include "core/TerminalText.hpp"

namespace panelwick {

namespace {

class TerminalStatusItem final : public StatusItem {
public:
    explicit TerminalStatusItem(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

    void showStatus(const std::string& text) override {
        if (!terminal_) return;
        std::string line = terminal::cleaned(text);
        if (shown_ == line) return;
        shown_ = line;
        const std::string out = "Quillaby: " + line + "\n";
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // a terminal that went away loses the line, nothing more
            done += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    bool terminal_;
    std::optional<std::string> shown_;
};

}  // namespace

std::unique_ptr<StatusItem> makeTerminalStatusItem(int fd) { return std::make_unique<TerminalStatusItem>(fd); }

}  // namespace panelwick
