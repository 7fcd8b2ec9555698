// The agent log's line form, and the cleaning that keeps outside text from forging or
// hiding log lines.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace panelwick::LogText {

// ISO 8601 in UTC to the second: "2026-03-01T09:15:00Z".
std::string timestamp(std::chrono::system_clock::time_point);

// A message as the agent log and standard error show it. Line feeds stay, but every
// continuation line starts with white space, so it cannot pass for a line of its own;
// carriage returns, other control characters and the Unicode line and paragraph
// separators become spaces; invalid UTF-8 is repaired.
std::string message(std::string_view);

// "<time>  <message>" with the message as above; no line end.
std::string agentLine(std::chrono::system_clock::time_point, std::string_view message);

// A field of an action-log line: every control character (line feeds and tabs too) and
// the line and paragraph separators become spaces; invalid UTF-8 is repaired.
std::string field(std::string_view);

}  // namespace panelwick::LogText
