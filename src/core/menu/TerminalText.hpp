// Outside text on its way to a terminal line: nothing in it may move the cursor, change
// colours, retitle the window or start a new line.
#pragma once

#include <string>
#include <string_view>

namespace panelwick::terminal {

// The text as one safe line: invalid UTF-8 repaired, escape sequences (CSI, OSC, DCS and
// the other string sequences, two-character ESC sequences) removed whole, and every other
// control character (C0, DEL, C1: line feeds and tabs too) turned into a space.
std::string cleaned(std::string_view text);

}  // namespace panelwick::terminal
