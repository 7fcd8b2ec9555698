// The agent's status item: for now its one-line status (the menu comes later).
#pragma once

#include <memory>
#include <string>

namespace panelwick {

class StatusItem {
public:
    virtual ~StatusItem() = default;
    // Shows the status line. It may carry outside text: control characters and escape
    // sequences in it never reach the screen as such. Never blocks for long.
    virtual void showStatus(const std::string& text) = 0;
};

// Writes "Quillaby: <status>" as a line of its own to `fd` each time the status changes,
// when `fd` is a terminal; with no terminal it shows nothing.
std::unique_ptr<StatusItem> makeTerminalStatusItem(int fd = 1);

}  // namespace panelwick
