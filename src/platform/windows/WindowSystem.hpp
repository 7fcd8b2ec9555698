// The desktop's windows as a dock and a window switcher see them: which exist, which is
// active, raising and minimising them, the Desktops, and key events to the active app.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace asio {
class io_context;
}

namespace panelwick {

struct DesktopWindow {
    // What the Part-level code must leave out of window lists.
    enum class Kind { normal, panel, dialog };

    std::uint64_t id = 0;     // the window system's own id; stable while the window lives
    int pid = 0;              // 0 when the window names no process
    std::string title{};      // as the window names itself, not yet cleaned
    std::string appClass{};   // the class the app gives its windows (X11 WM_CLASS class part)
    std::string instance{};   // the instance part of the class hint
    std::string desktopID{};  // the app's desktop-file id where the window system knows it
    bool minimised = false;
    bool fullScreen = false;
    Kind kind = Kind::normal;
    int desktop = -1;         // -1: on every Desktop, or not known
    bool operator==(const DesktopWindow&) const = default;
};

// A key with its modifiers; the key is a keysym name ("n", "m", "Left").
struct KeyChord {
    std::string key{};
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool operator==(const KeyChord&) const = default;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Whether windows can be read and driven at all: a display answers and a window manager
    // that keeps the standard window lists runs. Answers at once.
    virtual bool isTrusted() = 0;
    // The managed windows, oldest first; empty when not trusted.
    virtual std::vector<DesktopWindow> windows() = 0;
    // The window that has the focus; none when no window has it or not trusted.
    virtual std::optional<std::uint64_t> activeWindow() = 0;
    // Un-minimises the window, moves to its Desktop and asks the window manager to make it
    // active; false when the request could not be sent.
    virtual bool activate(std::uint64_t window) = 0;
    // Minimises the window; false when the request could not be sent.
    virtual bool minimise(std::uint64_t window) = 0;
    // The Desktop shown now (0-based) and how many there are; none when not known.
    virtual std::optional<int> currentDesktop() = 0;
    virtual int desktopCount() = 0;
    // Asks the window manager to show that Desktop; false when it could not be asked.
    virtual bool showDesktop(int desktop) = 0;
    // What came of keys sent to one app.
    enum class Keys {
        sent,        // pressed and released while the app's window had the focus
        notFocused,  // another app holds the focus: nothing sent
        noKeyboard,  // no keys can be sent at all here (none granted, or none to send on)
        failed,      // the chord could not be made or sent
    };
    // Presses and releases the chord, but only while the active window belongs to the
    // process `pid`; nothing is sent otherwise.
    virtual Keys sendKeys(int pid, const KeyChord& chord) = 0;
    // Whether keys can be sent at all now (a keyboard is there and granted); answers at once.
    virtual bool canSendKeys() = 0;
    // Whether the session has an overview of every Desktop that showOverview() opens.
    // Answers at once.
    virtual bool offersOverview() { return false; }
    // Opens that overview; false where the session has none or it could not be asked.
    virtual bool showOverview() { return false; }
    // What the agent log should say once about this way in (which session it serves, or what
    // the user must do before windows can be seen); empty when there is nothing to say.
    virtual std::string startNote() { return {}; }
    // Called on the main loop when windows come or go, or the active window changes.
    std::function<void()> onChange;
    // Called on the main loop with a line for the agent log when something the start note
    // left open is settled later (the compositor's answer about keys).
    std::function<void(const std::string&)> onNote;
};

// X11 over xcb: EWMH for windows and Desktops, XTest for keys. One connection to `display`
// (none: no display, never trusted), read on `context`, which the main thread runs and which
// must outlive the service; no wait for the server is longer than a quarter of a second.
// Trusted while the display answers and an EWMH window manager runs.
std::unique_ptr<WindowSystem> makeX11WindowSystem(asio::io_context& context, std::optional<std::string> display);

// sway over its IPC socket (`socket`, SWAYSOCK), keys through a virtual keyboard on the
// Wayland display the environment names. Trusted while the socket answers.
std::unique_ptr<WindowSystem> makeSwayWindowSystem(asio::io_context& context, std::string socket);

// KWin in a Plasma Wayland session, over the session bus; keys through KWin's fake input,
// which it grants only to the installed agent (its desktop entry asks for it). The overview
// is KWin's Overview effect, offered while KWin has it loaded.
std::unique_ptr<WindowSystem> makeKWinWindowSystem(asio::io_context& context);

// GNOME Shell in a Wayland session, through the shell extension the agent ships
// (`extensionSource`, a folder in the installed layout), which it puts in place under
// `dataHome` (XDG_DATA_HOME) on first run; untrusted until the shell has loaded it. The
// overview is the shell's Activities overview, offered once the loaded extension opens it.
std::unique_ptr<WindowSystem> makeGnomeWindowSystem(asio::io_context& context, std::string extensionSource,
                                                    std::string dataHome);

// No way in: never trusted; `note` is its start note.
std::unique_ptr<WindowSystem> makeAbsentWindowSystem(std::string note);

}  // namespace panelwick
