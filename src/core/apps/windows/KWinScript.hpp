// The scripts the agent loads into KWin to see and drive its windows, and the reports they
// send back over the session bus. One text serves KWin 5 (clients) and Plasma 6 (windows).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick::KWinScript {

// Where a script sends its reports: a method taking one string, the report's JSON.
struct Target {
    std::string service;  // the agent's bus name
    std::string path;
    std::string interface;
    std::string method;
};

// What a one-shot command script does before it reports.
struct Command {
    enum class Action { report, activate, minimise, showDesktop };
    Action action = Action::report;
    std::string window{};  // activate, minimise: the window's id as reported
    int desktop = 0;       // showDesktop: 0-based
    std::uint64_t token = 0;
};

inline constexpr std::size_t answerLimit = 4u << 20;  // bytes of one report at most
inline constexpr std::size_t windowLimit = 4096;      // windows in one report at most
inline constexpr std::size_t titleLimit = 1024;       // characters of a title kept
inline constexpr std::size_t nameLimit = 256;         // characters of a class or file name kept

// The script that stays loaded: it reports once at start and again whenever a window
// comes, goes or changes, the active window changes or the Desktops do. Its reports carry
// token 0.
std::string watcher(const Target& target);
// A script that acts once and then reports with the command's token; none when the
// command names no well-formed window id or an impossible Desktop.
std::optional<std::string> command(const Target& target, const Command& command);

struct Window {
    enum class Kind { normal, dialog, panel };
    std::string id;  // KWin's internal id, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
    int pid = 0;
    std::string resourceClass{};
    std::string resourceName{};
    std::string desktopFile{};
    std::string caption{};
    bool minimised = false;
    bool fullScreen = false;
    Kind kind = Kind::normal;
    int desktop = -1;  // 0-based; -1 on every Desktop or not known
    bool operator==(const Window&) const = default;
};

struct Report {
    std::vector<Window> windows;  // as KWin stacks them, oldest first
    std::optional<std::string> active;
    std::optional<int> currentDesktop;  // 0-based
    int desktopCount = 0;
    std::uint64_t token = 0;
    bool operator==(const Report&) const = default;
};

// Reads one report; none when it is not a report. Texts are cleaned here: UTF-8 repaired,
// control characters removed, length capped. Windows without a well-formed id are left out.
std::optional<Report> parse(std::string_view answer);

// Whether the text is a window id in KWin's form (braced UUID, lower- or upper-case hex).
bool isWindowId(std::string_view text);
// The text as a JavaScript string literal, quotes included, safe inside any script text.
std::string quoted(std::string_view text);

// Stable numbers for KWin's window ids: the same id keeps its number while it is reported,
// numbers are never reused.
class WindowNumbers {
public:
    // The numbers of the report's windows, in order; ids no longer reported are forgotten.
    std::vector<std::uint64_t> assign(const std::vector<Window>& windows);
    std::optional<std::uint64_t> number(std::string_view id) const;
    std::optional<std::string> id(std::uint64_t number) const;

private:
    std::map<std::string, std::uint64_t, std::less<>> numbers_;
    std::uint64_t next_ = 1;
};

}  // namespace panelwick::KWinScript
