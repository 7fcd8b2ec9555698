// Writing to the terminal the agent runs in, if any.
#pragma once

#include <functional>
#include <string_view>

namespace panelwick::terminal {

// Writes the whole text to `fd`, going on after interruptions; a terminal that went away
// loses the text, nothing more.
void writeAll(int fd, std::string_view text);

// A writer to `fd` when it is a terminal; an empty function when it is not.
std::function<void(std::string_view)> writer(int fd);
// The same for standard output, which is no terminal when the agent starts from the app menu
// or at login.
std::function<void(std::string_view)> standardOutput();

}  // namespace panelwick::terminal
