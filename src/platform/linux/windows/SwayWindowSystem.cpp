/*
 * Talks to sway for the window system: it lists windows and workspaces, focuses and hides windows,
 * and types key chords. Questions go out on one socket and wait for their answer under a deadline,
 * while a second socket is read asynchronously for events that end in a posted change
 * notification. Keys take another path, a Wayland virtual keyboard, once the IPC tree shows the
 * expected process in focus. Losing either socket drops both, and a timer or a later question
 * connects again after a pause. Nothing is locked, so callers and the loop's handlers must share
 * one thread.
 */
#include "platform/windows/WindowSystem.hpp"

#include "core/apps/windows/Keys.hpp"
#include "core/apps/windows/SwayIpc.hpp"
#include "platform/common/Fd.hpp"
#include "platform/common/LateLibrary.hpp"
#include "platform/common/Wait.hpp"
#include "platform/linux/windows/VirtualKeyboardProtocol.hpp"
#include "platform/linux/windows/WaylandConnection.hpp"

#include <asio.hpp>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace panelwick {

namespace {

// The keymap compiler, loaded when sway's virtual keyboard is first set up: only a sway
// session types through it.
struct Xkb {
// A libxkbcommon function called through Xkb further down has to be in this list, since the
// library is loaded at run time and not linked by these calls.
#define PANELWICK_XKB_FUNCTIONS(X)                                                                   \
    X(xkb_context_new) X(xkb_context_unref) X(xkb_keymap_get_as_string) X(xkb_keymap_mod_get_index) \
    X(xkb_keymap_new_from_names) X(xkb_keymap_unref)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_XKB_FUNCTIONS)
#undef PANELWICK_XKB_FUNCTIONS

    // None when the library is not installed or lacks a function; never unloaded.
    static const Xkb* get() { return late::load<Xkb>("libxkbcommon.so.0"); }
};

static_assert(std::endian::native == std::endian::little, "sway's frames are in the host's byte order");

using wait::Clock;

// A live sway answers in a few milliseconds; a hung one must not hold the main loop longer.
constexpr std::chrono::milliseconds replyLimit{250};
// A socket that went away is looked for again at most this often.
constexpr std::chrono::seconds reconnectPause{10};

// Gives an empty Fd on any failure. The socket is non-blocking because writeAll and readAnswer
// need EAGAIN to reach their wait, which is where the deadline is kept.
Fd connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero: with Linux's 108-byte sun_path, 107
    // characters fit and 108 are refused, not cut down to some other name.
    if (path.empty() || path.size() >= sizeof address.sun_path) return Fd{};
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return Fd{};
    // A local socket connects at once or not at all.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Fd{};
    return fd;
}

// The deadline covers the whole text, not each send. After false, part of a frame may already be
// on the wire, so the callers give up the socket and do not try the frame again.
bool writeAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL a socket closed by sway would raise SIGPIPE, which by default ends
        // the process; with it the send fails and false is returned.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait::until(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The next frame of `type` on a socket that carries only answers, by the deadline.
std::optional<std::string> readAnswer(int fd, SwayIpc::Decoder& decoder, std::uint32_t type, Clock::time_point deadline) {
    // An answer may be longer than this buffer: 40000 bytes need at least three reads, with the
    // decoder carrying the unfinished frame from one to the next. A decoder therefore belongs to
    // one socket and one connection.
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            for (auto& frame : decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                // Answers come in the order asked; anything else means the stream is not ours.
                if (frame.type != type) return std::nullopt;
                return std::move(frame.payload);
            }
            if (decoder.failed()) return std::nullopt;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait::until(fd, POLLIN, deadline)) return std::nullopt;
        } else {
            // A read of zero bytes lands here too: sway closed its end, so no answer can follow.
            return std::nullopt;
        }
    }
}

// One virtual keyboard for the agent's life: a keyboard added just before typing can lose
// its first key, so it is made at start and kept.
class VirtualKeyboard {
public:
    ~VirtualKeyboard() { reset(); }

    // The proxy pointer stays set after the compositor goes away, so the connection's own state
    // has to be asked as well.
    bool ready() const { return keyboard_ && connection_ && connection_->alive(); }

    // Starts from nothing each time, and a failure at any step goes through fail(), so the object
    // is either fully set up or empty. It blocks the caller while the compositor is asked, up to
    // the connection's own time limits.
    bool open(asio::io_context& context) {
        reset();
        connection_ = WaylandConnection::connect(context);
        if (!connection_ || !connection_->seat()) return fail();
        manager_ = connection_->bind(wayland::virtualKeyboardManagerInterface, 1);
        if (!manager_) return fail();
        // The arguments after the flags follow the request's signature: the seat, then a null that
        // holds the place of the new object's id, which libwayland fills in.
        keyboard_ = wl_proxy_marshal_flags(manager_, wayland::createVirtualKeyboard, &wayland::virtualKeyboardInterface,
                                           1, 0, connection_->seat(), nullptr);
        // The keymap has to go before any key, because key codes mean nothing to the compositor
        // without one; it also yields the modifier bits that mask() uses.
        if (!keyboard_ || !sendKeymap()) return fail();
        return connection_->flush() || fail();
    }

    // The chord's modifiers held around one press and release of the key.
    bool type(std::uint32_t code, std::uint32_t modifiers) {
        if (!ready()) return false;
        // The protocol's timestamp has 32 bits, so the cast keeps the low part of the millisecond
        // count, which wraps after about 49.7 days.
        const auto now = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
        // The modifiers are set explicitly and cleared afterwards; without the closing zero they
        // would stay held for whatever is typed next on this keyboard.
        modifiersRequest(modifiers);
        keyRequest(now, code, wayland::keyPressed);
        keyRequest(now + 1, code, wayland::keyReleased);
        modifiersRequest(0);
        // True means the four requests were handed to the socket, not that the compositor or the
        // app has acted on them.
        return connection_->flush();
    }

    // Uses the bits found by sendKeymap, so it gives 0 until a keymap has been compiled. With
    // Shift at index 0 and Control at index 2, Control+Shift gives 4 | 1 = 5.
    std::uint32_t mask(bool control, bool shift, bool alt) const {
        return (control ? control_ : 0) | (shift ? shift_ : 0) | (alt ? alt_ : 0);
    }

    // The order matters: proxies must be gone before their display is disconnected, and the flush
    // sends the queued destroy request while there is still a connection. The manager has no
    // destroy request in the protocol table, so only its local proxy is freed. Calling this on an
    // empty object does nothing.
    void reset() {
        if (keyboard_) wl_proxy_marshal_flags(keyboard_, wayland::keyboardDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
        if (manager_) wl_proxy_destroy(manager_);
        keyboard_ = manager_ = nullptr;
        if (connection_) connection_->flush();
        connection_.reset();
    }

private:
    bool fail() {
        reset();
        return false;
    }

    // A US layout of the standard rules; sway compiles it for this keyboard alone.
    bool sendKeymap() {
        const Xkb* xkb = Xkb::get();
        if (!xkb) return false;
        // The flag keeps XKB environment variables from changing the layout, so the same chord
        // gives the same keymap in any session.
        xkb_context* context = xkb->xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        if (!context) return false;
        const xkb_rule_names names{.rules = "evdev", .model = "pc105", .layout = "us", .variant = "", .options = ""};
        xkb_keymap* keymap = xkb->xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        bool ok = false;
        if (keymap) {
            // Turns a modifier's index into its mask bit: index 2 gives 1 << 2 = 4. A missing
            // modifier, or one past the 32 bits of the mask, gives 0 and fails the setup at the
            // end.
            const auto bit = [&](const char* name) {
                const xkb_mod_index_t index = xkb->xkb_keymap_mod_get_index(keymap, name);
                return index == XKB_MOD_INVALID || index >= 32 ? 0u : 1u << index;
            };
            control_ = bit(XKB_MOD_NAME_CTRL);
            shift_ = bit(XKB_MOD_NAME_SHIFT);
            alt_ = bit(XKB_MOD_NAME_ALT);
            if (char* text = xkb->xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
                // The size sent with the keymap counts the terminating zero, so the text can be
                // read as a C string once mapped.
                const std::size_t size = std::strlen(text) + 1;
                Fd fd(::memfd_create("panelwick-keymap", MFD_CLOEXEC));
                std::size_t written = 0;
                // A write may take only part of the text, so it goes on from where the last one
                // stopped. With no memfd the loop is skipped, written stays 0, and the keymap is
                // not sent.
                while (fd && written < size) {
                    const ssize_t n = ::write(fd.get(), text + written, size - written);
                    if (n <= 0) break;
                    written += static_cast<std::size_t>(n);
                }
                if (written == size) {
                    // libwayland sends a copy of the descriptor; ours closes after.
                    wl_proxy_marshal_flags(keyboard_, wayland::keyboardKeymap, nullptr, 1, 0, wayland::keymapFormatXkbV1,
                                           fd.get(), static_cast<std::uint32_t>(size));
                    ok = true;
                }
                // The text was allocated by libxkbcommon for the caller, who frees it with free;
                // the keymap and the context have their own unref functions.
                std::free(text);
            }
            xkb->xkb_keymap_unref(keymap);
        }
        xkb->xkb_context_unref(context);
        // A keymap lacking one of the three modifiers counts as failure, because a chord using it
        // would otherwise go out as the bare key.
        return ok && control_ != 0 && shift_ != 0 && alt_ != 0;
    }

    void modifiersRequest(std::uint32_t depressed) {
        wl_proxy_marshal_flags(keyboard_, wayland::keyboardModifiers, nullptr, 1, 0, depressed, 0u, 0u, 0u);
    }
    void keyRequest(std::uint32_t time, std::uint32_t code, std::uint32_t state) {
        wl_proxy_marshal_flags(keyboard_, wayland::keyboardKey, nullptr, 1, 0, time, code, state);
    }

    std::shared_ptr<WaylandConnection> connection_;
    wl_proxy* manager_ = nullptr;
    wl_proxy* keyboard_ = nullptr;
    std::uint32_t control_ = 0, shift_ = 0, alt_ = 0;
};

// Keeps the IPC sockets, the event stream and the keyboard. Handlers hold it by weak_from_this, so
// it must be owned by a shared_ptr before start() is called, and pending handlers do not prolong
// its life.
class Sway : public std::enable_shared_from_this<Sway> {
public:
    Sway(asio::io_context& context, std::string socket) : context_(context), socket_(std::move(socket)), timer_(context) {}
    ~Sway() { disconnect(); }

    std::function<void()> onChange;

    // A failed first connection is not an error: watch() keeps looking for the socket. The
    // keyboard's time is noted after the attempt, so canSendKeys waits a full pause before trying
    // again.
    void start() {
        connected();
        keys_.open(context_);
        keysTried_ = Clock::now();
        watch();
    }

    std::string startNote() {
        if (!connected()) return "Windows: sway's IPC socket does not answer; windows cannot be seen until it does";
        if (!keys_.ready()) return "Windows: following sway's windows through its IPC socket; no keys: the compositor offers no virtual keyboard";
        return "Windows: following sway's windows through its IPC socket, keys through a virtual keyboard";
    }

    bool isTrusted() { return connected(); }

    // An empty list means either no windows or no answer. If just the workspaces cannot be read,
    // the windows are still returned, with their desktop left at its default.
    std::vector<DesktopWindow> windows() {
        std::vector<DesktopWindow> out;
        auto tree = readTree();
        if (!tree) return out;
        auto workspaces = readWorkspaces();
        for (const auto& w : *tree) {
            DesktopWindow d;
            d.id = static_cast<std::uint64_t>(w.id);
            d.pid = w.pid;
            d.title = w.title;
            d.appClass = w.appId;
            d.instance = w.instance;
            d.minimised = w.scratchpad;
            d.fullScreen = w.fullScreen;
            d.kind = w.kind == SwayIpc::Window::Kind::dialog  ? DesktopWindow::Kind::dialog
                     : w.kind == SwayIpc::Window::Kind::panel ? DesktopWindow::Kind::panel
                                                              : DesktopWindow::Kind::normal;
            // A desktop is the workspace's place in sway's list, counted from 0, not its number or
            // name: with workspaces 1, 3 and 7, a window on 7 gets desktop 2. showDesktop takes
            // the same index, so both shift when a workspace comes or goes.
            if (workspaces)
                for (std::size_t i = 0; i < workspaces->size(); ++i)
                    if (!w.workspace.empty() && (*workspaces)[i].name == w.workspace) d.desktop = static_cast<int>(i);
            out.push_back(std::move(d));
        }
        return out;
    }

    std::optional<std::uint64_t> activeWindow() {
        auto tree = readTree();
        if (!tree) return std::nullopt;
        for (const auto& w : *tree)
            if (w.focused) return static_cast<std::uint64_t>(w.id);
        return std::nullopt;
    }

    bool activate(std::uint64_t window) {
        auto w = find(window);
        if (!w) return false;
        // Both commands travel in one line, so they are sent together. Window 7 in the scratchpad
        // gives "[con_id=7] scratchpad show; [con_id=7] focus", and elsewhere just the second
        // half.
        const std::string criteria = "[con_id=" + std::to_string(w->id) + "] ";
        // Focusing shows the window's workspace; one in the scratchpad comes out of it first.
        return command((w->scratchpad ? criteria + "scratchpad show; " : std::string()) + criteria + "focus");
    }

    bool minimise(std::uint64_t window) {
        auto w = find(window);
        // An unknown window gives false, while one already in the scratchpad gives true without a
        // command.
        if (!w || w->scratchpad) return w.has_value();
        return command("[con_id=" + std::to_string(w->id) + "] move scratchpad");
    }

    std::optional<int> currentDesktop() {
        auto workspaces = readWorkspaces();
        if (!workspaces) return std::nullopt;
        for (std::size_t i = 0; i < workspaces->size(); ++i)
            if ((*workspaces)[i].focused) return static_cast<int>(i);
        return std::nullopt;
    }

    int desktopCount() {
        auto workspaces = readWorkspaces();
        return workspaces ? static_cast<int>(workspaces->size()) : 0;
    }

    bool showDesktop(int desktop) {
        auto workspaces = readWorkspaces();
        // The sign is checked before the cast, which would turn -1 into a huge index.
        if (!workspaces || desktop < 0) return false;
        auto line = SwayIpc::showWorkspaceCommand(*workspaces, static_cast<std::size_t>(desktop));
        return line && command(*line);
    }

    // A keyboard lost with its compositor connection is made again, not in a tight loop.
    bool canSendKeys() {
        // The time is noted before open() runs, so a failed attempt also starts a new pause, and
        // asking repeatedly does not block the loop each time.
        if (keys_.ready()) return true;
        if (Clock::now() - keysTried_ < reconnectPause) return false;
        keysTried_ = Clock::now();
        return keys_.open(context_);
    }

    WindowSystem::Keys sendKeys(int pid, const KeyChord& chord) {
        using Result = WindowSystem::Keys;
        // Opening the keyboard may take a while, so it comes before the focus check; the other way
        // round, the focus could move between the check and the keys.
        if (!canSendKeys()) return Result::noKeyboard;
        if (pid <= 0) return Result::notFocused;
        auto code = Keys::evdevCode(chord.key);
        if (!code) return Result::failed;
        // The focus is read fresh just before the keys go, so they reach the app that was
        // checked unless it changes within these microseconds.
        auto tree = readTree();
        if (!tree) return Result::failed;
        const SwayIpc::Window* focused = nullptr;
        for (const auto& w : *tree)
            if (w.focused) focused = &w;
        // The match is by process, so any focused window of that process will do. A desktop with
        // nothing focused counts as notFocused, not as a failure.
        if (!focused || focused->pid != pid) return Result::notFocused;
        return keys_.type(*code, keys_.mask(chord.control, chord.shift, chord.alt)) ? Result::sent : Result::failed;
    }

private:
    // Fetches the whole tree anew, so an id kept by a caller from an earlier listing is checked
    // against the windows that exist now.
    std::optional<SwayIpc::Window> find(std::uint64_t window) {
        auto tree = readTree();
        if (!tree) return std::nullopt;
        for (const auto& w : *tree)
            if (static_cast<std::uint64_t>(w.id) == window) return w;
        return std::nullopt;
    }

    std::optional<std::vector<SwayIpc::Window>> readTree() {
        auto answer = request(SwayIpc::getTree, "");
        if (!answer) return std::nullopt;
        return SwayIpc::parseTree(*answer);
    }

    std::optional<std::vector<SwayIpc::Workspace>> readWorkspaces() {
        auto answer = request(SwayIpc::getWorkspaces, "");
        if (!answer) return std::nullopt;
        return SwayIpc::parseWorkspaces(*answer);
    }

    bool command(const std::string& line) {
        auto answer = request(SwayIpc::runCommand, line);
        return answer && SwayIpc::succeeded(*answer);
    }

    // One question and its answer on the command socket. An answer that does not come in
    // time would arrive for the next question, so the socket is dropped with it.
    std::optional<std::string> request(std::uint32_t type, std::string_view payload) {
        if (!connected()) return std::nullopt;
        // One deadline spans the writing and the reading, so a hung sway costs at most about 250
        // ms here, apart from the time connected() may need.
        const auto deadline = Clock::now() + replyLimit;
        std::optional<std::string> answer;
        if (writeAll(commands_.get(), SwayIpc::encode(type, payload), deadline))
            answer = readAnswer(commands_.get(), decoder_, type, deadline);
        if (!answer) {
            disconnect();
            // Losing the socket is itself reported as a change, since the window list a caller
            // holds can no longer be followed.
            changedSoon();
        }
        return answer;
    }

    // The pause counts from the last attempt, not from the loss. Connected at 0 s and lost at 60
    // s, the next call tries at once; lost at 4 s, calls return false until 10 s.
    bool connected() {
        if (commands_) return true;
        const auto now = Clock::now();
        if (lastAttempt_ && now - *lastAttempt_ < reconnectPause) return false;
        lastAttempt_ = now;
        return connect();
    }

    // Works on local sockets and stores them only after the subscription has succeeded, so a
    // failure part way leaves the members as they were and closes what was opened.
    bool connect() {
        Fd commands = connectTo(socket_);
        Fd events = connectTo(socket_);
        if (!commands || !events) return false;
        const auto deadline = Clock::now() + replyLimit;
        SwayIpc::Decoder decoder;
        if (!writeAll(events.get(), SwayIpc::encode(SwayIpc::subscribe, R"(["window","workspace"])"), deadline))
            return false;
        auto answer = readAnswer(events.get(), decoder, SwayIpc::subscribe, deadline);
        if (!answer || !SwayIpc::succeeded(*answer)) return false;
        commands_ = std::move(commands);
        // The command socket is new, so leftover bytes of an old half-read answer must not be
        // decoded with its first one.
        decoder_ = SwayIpc::Decoder{};
        // The Fd gives up ownership here and the asio descriptor closes the socket from now on;
        // keeping both would close it twice.
        events_.emplace(context_, events.release());
        // This is the decoder that read the subscription's answer. It moves along because it may
        // already hold the start of an event.
        eventDecoder_ = std::move(decoder);
        readEvents();
        return true;
    }

    // Raising the generation disowns a read whose handler is already queued: closing cancels a
    // waiting read, but cannot recall one that has completed.
    void disconnect() {
        ++generation_;
        commands_.reset();
        if (events_) {
            std::error_code ignored;
            events_->close(ignored);
            events_.reset();
        }
    }

    void readEvents() {
        // One read is in flight at a time, and its handler starts the next. The buffer is a member
        // because it has to stay in place until the read completes.
        if (!events_) return;
        // A read that completed just before a reconnect must not feed the new stream.
        events_->async_read_some(asio::buffer(eventBuffer_), [weak = weak_from_this(), generation = generation_](
                                                                   const std::error_code& error, std::size_t n) {
            auto self = weak.lock();
            if (!self || error == asio::error::operation_aborted || !self->events_ || generation != self->generation_) return;
            if (error) {
                self->disconnect();
                self->changedSoon();
                return;
            }
            bool changed = false;
            // The loop stops parsing once one frame counts as a change, since further ones would
            // not alter the outcome.
            for (const auto& frame : self->eventDecoder_.feed(std::string_view(self->eventBuffer_.data(), n)))
                changed = changed || SwayIpc::parseEvent(frame.type, frame.payload).has_value();
            if (self->eventDecoder_.failed()) {
                self->disconnect();
                self->changedSoon();
                return;
            }
            if (changed) self->changedSoon();
            self->readEvents();
        });
    }

    // While the socket is gone, look for it again now and then so changes are followed
    // again without anyone asking.
    void watch() {
        // The timer is set again whether or not the socket was found, and the chain ends when the
        // object is gone or the wait is cancelled.
        timer_.expires_after(reconnectPause);
        timer_.async_wait([weak = weak_from_this()](const std::error_code& error) {
            auto self = weak.lock();
            if (!self || error) return;
            if (!self->commands_ && self->connected()) self->changedSoon();
            self->watch();
        });
    }

    // Many events in one burst (a window opening focuses it too) make one notification.
    void changedSoon() {
        // Three events before the loop runs the posted handler give one call of onChange. The flag
        // is cleared before that call, so a change noticed during it posts another.
        if (changePosted_) return;
        changePosted_ = true;
        asio::post(context_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->changePosted_ = false;
                if (self->onChange) self->onChange();
            }
        });
    }

    asio::io_context& context_;
    std::string socket_;
    asio::steady_timer timer_;
    std::optional<Clock::time_point> lastAttempt_;
    Fd commands_;
    SwayIpc::Decoder decoder_;
    std::optional<asio::posix::stream_descriptor> events_;
    SwayIpc::Decoder eventDecoder_;
    std::array<char, 16384> eventBuffer_{};
    std::uint64_t generation_ = 0;
    bool changePosted_ = false;
    VirtualKeyboard keys_;
    Clock::time_point keysTried_{};
};

// Forwards to a shared Sway, which can hand out weak pointers to its handlers, while callers own
// this object through a unique_ptr.
class SwayWindowSystem final : public WindowSystem {
public:
    SwayWindowSystem(asio::io_context& context, std::string socket) : sway_(std::make_shared<Sway>(context, std::move(socket))) {
        sway_->onChange = [this] {
            if (onChange) onChange();
        };
        // Connected from the start, so window changes are watched before anyone asks.
        sway_->start();
    }
    // The callback holds a plain pointer to this object, and a running handler can keep Sway alive
    // a little longer, so the link is cut first.
    ~SwayWindowSystem() override { sway_->onChange = nullptr; }

    bool isTrusted() override { return sway_->isTrusted(); }
    std::vector<DesktopWindow> windows() override { return sway_->windows(); }
    std::optional<std::uint64_t> activeWindow() override { return sway_->activeWindow(); }
    bool activate(std::uint64_t window) override { return sway_->activate(window); }
    bool minimise(std::uint64_t window) override { return sway_->minimise(window); }
    std::optional<int> currentDesktop() override { return sway_->currentDesktop(); }
    int desktopCount() override { return sway_->desktopCount(); }
    bool showDesktop(int desktop) override { return sway_->showDesktop(desktop); }
    Keys sendKeys(int pid, const KeyChord& chord) override { return sway_->sendKeys(pid, chord); }
    bool canSendKeys() override { return sway_->canSendKeys(); }
    std::string startNote() override { return sway_->startNote(); }

private:
    std::shared_ptr<Sway> sway_;
};

}  // namespace

// Returns an object even when sway does not answer; isTrusted() and startNote() tell the
// difference. The constructor already tries to connect, so this call can block for the time limits
// above.
std::unique_ptr<WindowSystem> makeSwayWindowSystem(asio::io_context& context, std::string socket) {
    return std::make_unique<SwayWindowSystem>(context, std::move(socket));
}

}  // namespace panelwick
