/*
 * Lists, raises and minimises the windows of an X display, switches its desktops and types key
 * chords, using xcb, the EWMH properties and XTEST. Each public call first goes through
 * isTrusted(), which reconnects when due and demands a running EWMH window manager. Requests are
 * queued by ask() and their answers gathered by collect() under a deadline, so a hung server costs
 * a bounded wait. Waiting for replies can also pull in events; these and the ones announced by the
 * descriptor both end in drain(), which drops the cached window list, refreshes what is watched
 * and posts onChange.
 */
#include "platform/windows/WindowSystem.hpp"

#include "core/apps/windows/Keys.hpp"

#include <asio.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

namespace panelwick {

namespace {

using Clock = std::chrono::steady_clock;

// A live X server answers in microseconds; a hung one must not hold the main loop longer.
constexpr std::chrono::milliseconds replyLimit{250};
// A display that went away is looked for again at most this often.
constexpr std::chrono::seconds reconnectPause{10};
// A property request counts its length in 32-bit words whatever the property's format, and a
// longer value arrives cut off there.
constexpr std::uint32_t titleWords = 1024;   // 4 KiB of title at most
constexpr std::uint32_t listWords = 4096;    // windows in the client list at most
// The EWMH value for a window shown on every desktop: windows() then leaves the desktop at its
// default, and activate() does not switch.
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

// A copy of one property reply, so that the reply itself can be freed at once. The type is kept
// because a title's encoding depends on it.
struct Property {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::string bytes;

    // Empty unless the format is 32. Trailing bytes that fill no whole word are dropped: 10 bytes
    // give 2 words. Copying avoids reading the string's buffer through a pointer of another type.
    std::vector<std::uint32_t> words() const {
        std::vector<std::uint32_t> out;
        if (format != 32) return out;
        out.resize(bytes.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }
    // None for an empty value as well as for another format, so callers need just this one test.
    std::optional<std::uint32_t> word() const {
        auto all = words();
        if (all.empty()) return std::nullopt;
        return all.front();
    }
};

// ISO 8859-1, the encoding of STRING properties, in UTF-8.
std::string latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // Plain char may be signed; without the cast 0xE9 would be negative and pass for ASCII
        // below.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // The top two bits go into the lead byte and the low six into the next: 0xE9 gives
            // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

constexpr xcb_keysym_t controlKey = Keys::controlKeysym, shiftKey = Keys::shiftKeysym, altKey = Keys::altKeysym;

// Holds the connection and all that was learnt over it. It must be owned by a shared_ptr: posted
// work keeps only a weak pointer and does nothing once the object is gone. Nothing is locked, so
// calls and the context's handlers belong on one thread.
class X11 : public std::enable_shared_from_this<X11> {
public:
    // Does not connect: connect() posts work through weak_from_this(), which is still empty during
    // construction.
    X11(asio::io_context& context, std::optional<std::string> display)
        : context_(context), display_(std::move(display)) {}

    ~X11() { disconnect(); }

    // Run from a posted task, not from within the call that noticed the change. May be empty.
    std::function<void()> onChange;

    // The order matters: connected() may open a new connection, which sets wmRuns_ afresh.
    bool isTrusted() { return connected() && wmRuns_; }

    std::vector<DesktopWindow> windows() {
        std::vector<DesktopWindow> out;
        if (!isTrusted()) return out;
        // Every property read below is watched, so the last list holds until an event says
        // otherwise: events already here are taken first, and no round trip is made.
        drain();
        if (listed_ && isTrusted()) return *listed_;
        // drain() may have found the connection lost or the window manager gone.
        if (!isTrusted()) return out;
        const auto deadline = Clock::now() + replyLimit;
        auto list = property(root_, ewmh_._NET_CLIENT_LIST, XCB_ATOM_WINDOW, listWords, deadline);
        if (!list) return out;
        const auto ids = list->words();
        // The place of each answer within a window's group, in the order of the requests below;
        // `count` is the group's size. With 8 per window, the WM_CLASS of the third window (i = 2)
        // is at 2 * 8 + 3 = 19. A new property needs an entry here and a request at the same
        // place.
        enum { netName, name, pid, hint, state, type, transient, desktop, count };
        std::vector<unsigned int> sequences;
        sequences.reserve(ids.size() * count);
        for (auto id : ids) {
            // All requests go out before the first answer is awaited, so the batch costs about one
            // round trip rather than eight for each window.
            sequences.push_back(ask(id, ewmh_._NET_WM_NAME, ewmh_.UTF8_STRING, titleWords));
            sequences.push_back(ask(id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, titleWords));
            sequences.push_back(ask(id, ewmh_._NET_WM_PID, XCB_ATOM_CARDINAL, 1));
            sequences.push_back(ask(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256));
            sequences.push_back(ask(id, ewmh_._NET_WM_STATE, XCB_ATOM_ATOM, 64));
            sequences.push_back(ask(id, ewmh_._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM, 64));
            sequences.push_back(ask(id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1));
            sequences.push_back(ask(id, ewmh_._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1));
        }
        std::vector<std::optional<Property>> got;
        got.reserve(sequences.size());
        // Goes on after the time has run out, because await() is what discards the answers that
        // have not come yet.
        for (auto sequence : sequences) got.push_back(collect(sequence, deadline));
        // A batch cut short by the time limit lists nothing rather than half the windows.
        if (Clock::now() > deadline || !connected()) return out;

        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto* p = &got[i * count];
            DesktopWindow w;
            w.id = ids[i];
            // The UTF-8 name wins if it has any bytes. Otherwise WM_NAME is used, converted when
            // its type is STRING and taken byte for byte when it is another type.
            if (p[netName] && !p[netName]->bytes.empty()) w.title = p[netName]->bytes;
            else if (p[name] && p[name]->type == XCB_ATOM_STRING) w.title = latin1(p[name]->bytes);
            else if (p[name]) w.title = p[name]->bytes;
            // A larger number would not fit the signed int.
            if (p[pid] && p[pid]->word() && *p[pid]->word() <= 0x7fffffff) w.pid = static_cast<int>(*p[pid]->word());
            if (p[hint]) {
                // WM_CLASS is "instance\0class\0".
                const std::string& b = p[hint]->bytes;
                // For "xterm\0XTerm\0" nul is 5: the instance is "xterm", and the rest, up to its
                // own zero, gives "XTerm". Without any zero the whole value becomes the instance
                // and the class is not set.
                const auto nul = b.find('\0');
                w.instance = latin1(b.substr(0, nul));
                if (nul != std::string::npos) {
                    auto rest = b.substr(nul + 1);
                    w.appClass = latin1(rest.substr(0, rest.find('\0')));
                }
            }
            if (p[state]) {
                for (auto atom : p[state]->words()) {
                    if (atom == ewmh_._NET_WM_STATE_HIDDEN) w.minimised = true;
                    if (atom == ewmh_._NET_WM_STATE_FULLSCREEN) w.fullScreen = true;
                }
            }
            const bool transientFor = p[transient] && p[transient]->word().value_or(XCB_NONE) != XCB_NONE;
            w.kind = kindOf(p[type] ? p[type]->words() : std::vector<std::uint32_t>{}, transientFor);
            if (p[desktop] && p[desktop]->word() && *p[desktop]->word() != allDesktops)
                w.desktop = static_cast<int>(*p[desktop]->word());
            out.push_back(std::move(w));
        }
        // An event that came in during the wait still drops this list, since await() has posted a
        // drain().
        listed_ = out;
        return out;
    }

    // Asked of the server every time, not cached. None also when the window manager says that no
    // window is active.
    std::optional<std::uint64_t> activeWindow() {
        if (!isTrusted()) return std::nullopt;
        auto active = property(root_, ewmh_._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1, Clock::now() + replyLimit);
        if (!active || !active->word() || *active->word() == XCB_NONE) return std::nullopt;
        return *active->word();
    }

    bool activate(std::uint64_t window) {
        // X window ids have 32 bits; a larger number would be cut down to the id of some other
        // window.
        if (!isTrusted() || window > 0xffffffff) return false;
        const auto id = static_cast<xcb_window_t>(window);
        const auto deadline = Clock::now() + replyLimit;
        // Three questions in one round trip, sharing one deadline.
        const auto onDesktop = ask(id, ewmh_._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1);
        const auto state = ask(id, ewmh_._NET_WM_STATE, XCB_ATOM_ATOM, 64);
        const auto current = ask(root_, ewmh_._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
        auto desktop = collect(onDesktop, deadline);
        auto states = collect(state, deadline);
        auto shown = collect(current, deadline);
        // The desktop is changed before the window is activated. With the window on 2 and 0 shown,
        // 2 is requested; if either answer is missing, the desktop stays as it is.
        if (desktop && shown && desktop->word() && shown->word() && *desktop->word() != allDesktops &&
            *desktop->word() != *shown->word())
            xcb_ewmh_request_change_current_desktop(&ewmh_, screen_, *desktop->word(), XCB_CURRENT_TIME);
        bool hidden = false;
        if (states)
            for (auto atom : states->words()) hidden = hidden || atom == ewmh_._NET_WM_STATE_HIDDEN;
        // Mapping an iconic window is the ICCCM's way back to the normal state.
        if (hidden) xcb_map_window(connection_, id);
        // The source type marks this as a request on the user's behalf, as from a pager, which
        // window managers may treat differently from an application raising itself.
        xcb_ewmh_request_change_active_window(&ewmh_, screen_, id, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                              XCB_CURRENT_TIME, XCB_NONE);
        return sent();
    }

    bool minimise(std::uint64_t window) {
        if (!isTrusted() || window > 0xffffffff) return false;
        // The ICCCM's request to iconify: the event names the client's window but is sent to the
        // root.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(window);
        message.type = changeState_;
        message.data.data32[0] = 3;  // IconicState
        // The masks select who receives the event: the window manager, which holds substructure
        // redirection on the root.
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        return sent();
    }

    std::optional<int> currentDesktop() {
        if (!isTrusted()) return std::nullopt;
        auto p = property(root_, ewmh_._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1, Clock::now() + replyLimit);
        // A number above 65535 counts as no answer, which also keeps the cast within int.
        if (!p || !p->word() || *p->word() > 0xffff) return std::nullopt;
        return static_cast<int>(*p->word());
    }

    // 0 stands for unknown: no window manager, no answer in time or a number out of range.
    int desktopCount() {
        if (!isTrusted()) return 0;
        auto p = property(root_, ewmh_._NET_NUMBER_OF_DESKTOPS, XCB_ATOM_CARDINAL, 1, Clock::now() + replyLimit);
        if (!p || !p->word() || *p->word() > 0xffff) return 0;
        return static_cast<int>(*p->word());
    }

    bool showDesktop(int desktop) {
        // A negative number would wrap in the unsigned cast: -1 would become 0xFFFFFFFF.
        if (!isTrusted() || desktop < 0) return false;
        xcb_ewmh_request_change_current_desktop(&ewmh_, screen_, static_cast<std::uint32_t>(desktop), XCB_CURRENT_TIME);
        return sent();
    }

    bool canSendKeys() { return isTrusted() && testing_; }

    // Types the chord only if the active window's _NET_WM_PID equals `pid`; a window without that
    // property counts as not focused.
    WindowSystem::Keys sendKeys(int pid, const KeyChord& chord) {
        using Result = WindowSystem::Keys;
        if (!canSendKeys()) return Result::noKeyboard;
        if (pid <= 0) return Result::notFocused;
        auto sym = Keys::keysym(chord.key);
        if (!sym) return Result::failed;
        // Key codes are looked up before the grab, as loading the keymap may wait on the server
        // while other clients would be held up.
        auto key = keycode(*sym);
        std::vector<xcb_keycode_t> modifiers;
        for (auto [wanted, modifier] : {std::pair{chord.control, controlKey}, std::pair{chord.shift, shiftKey},
                                        std::pair{chord.alt, altKey}}) {
            if (!wanted) continue;
            auto code = keycode(modifier);
            if (!code) return Result::failed;
            modifiers.push_back(*code);
        }
        if (!key) return Result::failed;

        // With the server grabbed no other client can move the focus between the check and
        // the keys, so they reach the app that was checked or nobody.
        xcb_grab_server(connection_);
        // One deadline for both reads bounds how long the other clients are kept waiting.
        const auto deadline = Clock::now() + replyLimit;
        bool holds = false;
        auto active = property(root_, ewmh_._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1, deadline);
        if (active && active->word() && *active->word() != XCB_NONE) {
            auto owner = property(*active->word(), ewmh_._NET_WM_PID, XCB_ATOM_CARDINAL, 1, deadline);
            holds = owner && owner->word() && *owner->word() == static_cast<std::uint32_t>(pid);
        }
        if (holds) {
            // Modifiers go down in order and come up in reverse around the key: Control, Shift, T
            // down, then T, Shift, Control up.
            for (auto code : modifiers) press(XCB_KEY_PRESS, code);
            press(XCB_KEY_PRESS, *key);
            press(XCB_KEY_RELEASE, *key);
            for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) press(XCB_KEY_RELEASE, *it);
        }
        // Reached whether or not the check passed. The request is only queued until sent() flushes
        // it, so no return may be put between the two.
        xcb_ungrab_server(connection_);
        if (!sent()) return Result::failed;
        return holds ? Result::sent : Result::notFocused;
    }

private:
    // Selected on the client windows too. Keyboard mapping events need no mask: X sends them to
    // every client.
    static constexpr std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;

    // The first type known here decides, as a client lists its types in order of preference;
    // unknown ones are passed over. A normal window that is transient for another counts as a
    // dialog.
    DesktopWindow::Kind kindOf(const std::vector<std::uint32_t>& types, bool transientFor) const {
        for (auto t : types) {
            if (t == ewmh_._NET_WM_WINDOW_TYPE_NORMAL) return transientFor ? DesktopWindow::Kind::dialog : DesktopWindow::Kind::normal;
            if (t == ewmh_._NET_WM_WINDOW_TYPE_DIALOG) return DesktopWindow::Kind::dialog;
            if (t == ewmh_._NET_WM_WINDOW_TYPE_UTILITY || t == ewmh_._NET_WM_WINDOW_TYPE_NOTIFICATION ||
                t == ewmh_._NET_WM_WINDOW_TYPE_TOOLBAR || t == ewmh_._NET_WM_WINDOW_TYPE_MENU ||
                t == ewmh_._NET_WM_WINDOW_TYPE_SPLASH || t == ewmh_._NET_WM_WINDOW_TYPE_DOCK ||
                t == ewmh_._NET_WM_WINDOW_TYPE_DESKTOP)
                return DesktopWindow::Kind::panel;
        }
        // A transient window of no known type is a dialog, as the EWMH says.
        return transientFor ? DesktopWindow::Kind::dialog : DesktopWindow::Kind::normal;
    }

    // Drops a broken connection, then tries a new one if the pause has passed. Returning true may
    // therefore mean a different connection, with nothing cached from the last.
    bool connected() {
        if (connection_ && !xcb_connection_has_error(connection_)) return true;
        if (connection_) {
            disconnect();
            changedSoon();
        }
        if (!display_ || display_->empty()) return false;
        const auto now = Clock::now();
        if (lastAttempt_ && now - *lastAttempt_ < reconnectPause) return false;
        // Noted before the try, so failures count as well. After a try at 0 s, a call at 4 s
        // returns false at once and one at 10 s tries again.
        lastAttempt_ = now;
        return connect();
    }

    bool connect() {
        int screen = 0;
        xcb_connection_t* c = xcb_connect(display_->c_str(), &screen);
        // xcb reports failure by a connection in an error state, which still has to be released.
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return false;
        }
        // Set before the remaining steps, because disconnect() works on the members when one of
        // them fails.
        connection_ = c;
        screen_ = screen;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // The display name chooses the screen: ":0.1" gives 1, hence one step along the list.
        for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            disconnect();
            return false;
        }
        root_ = it.data->root;
        // Set-up answers come from the X server itself, never from another client.
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh_);
        if (!cookies || !xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr)) {
            disconnect();
            return false;
        }
        // Tells disconnect() that ewmh_ now holds memory to be wiped.
        ewmhReady_ = true;
        // 15 is the length of the name, and the 0 before it has the server create the atom if it
        // does not exist yet.
        auto changeState = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 15, "WM_CHANGE_STATE"), nullptr);
        if (changeState) {
            changeState_ = changeState->atom;
            std::free(changeState);
        }
        // This answer belongs to xcb's own cache and must not be freed.
        const auto* test = xcb_get_extension_data(c, &xcb_test_id);
        testing_ = test && test->present;
        // Watching starts before the window manager and client list are read, so a change made in
        // between still brings an event.
        xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &rootEvents);

        const int fd = xcb_get_file_descriptor(c);
        // asio closes the descriptor it is given and xcb closes its own, so asio gets a duplicate.
        // It is numbered 3 or higher, clear of the standard streams, and not inherited across
        // exec.
        const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
        if (copy >= 0) descriptor_.emplace(context_, copy);
        checkWindowManager();
        watchClients();
        xcb_flush(c);
        arm();
        return true;
    }

    // Undoes connect() from whatever step it reached, and may be called again when nothing is
    // open. Window ids, key codes and the cached list are forgotten, as they mean nothing on
    // another connection; display_ and lastAttempt_ stay for the next try.
    void disconnect() {
        if (descriptor_) {
            std::error_code ignored;
            descriptor_->close(ignored);
            descriptor_.reset();
        }
        if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
        ewmhReady_ = false;
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        wmRuns_ = false;
        watched_.clear();
        keymap_.clear();
        listed_.reset();
    }

    // An EWMH window manager names a window of its own on the root, which names itself back.
    void checkWindowManager() {
        const auto deadline = Clock::now() + replyLimit;
        wmRuns_ = false;
        auto check = property(root_, ewmh_._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1, deadline);
        if (!check || !check->word() || *check->word() == XCB_NONE) return;
        // A property left behind by a window manager that has ended names a window that no longer
        // answers for itself, so the root's word alone is not enough.
        auto self = property(*check->word(), ewmh_._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW, 1, deadline);
        wmRuns_ = self && self->word() == check->word();
    }

    // Minimising and restoring show only on each window's own state.
    void watchClients() {
        auto list = property(root_, ewmh_._NET_CLIENT_LIST, XCB_ATOM_WINDOW, listWords, Clock::now() + replyLimit);
        std::set<xcb_window_t> now;
        if (list)
            for (auto id : list->words()) now.insert(id);
        for (auto id : now) {
            // With A and B watched and B and C listed, only C needs a request.
            if (watched_.contains(id)) continue;
            // The mask belongs to this client alone and leaves other clients' choices untouched.
            // If the window is already gone, the error arrives among the events, where drain()
            // frees it unheeded.
            xcb_change_window_attributes(connection_, id, XCB_CW_EVENT_MASK, &rootEvents);
        }
        // Replacing the set also forgets closed windows, so an id that X hands out again is
        // watched anew.
        watched_ = std::move(now);
    }

    // Only queues the request. Each sequence number must later go to collect(), or its reply stays
    // stored in xcb.
    unsigned int ask(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type, std::uint32_t words) {
        return xcb_get_property(connection_, 0, window, atom, type, 0, words).sequence;
    }

    // The reply to one request, waiting no later than the deadline; none when the server
    // answered with an error or the wait ran out. The caller frees it.
    void* await(unsigned int sequence, Clock::time_point deadline) {
        if (!connection_) return nullptr;
        // Polling for a reply does not send anything, so a request still in the buffer would be
        // waited for in vain.
        xcb_flush(connection_);
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        while (!xcb_poll_for_reply(connection_, sequence, &reply, &error)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection_)) {
                // Tells xcb to throw the late answer away when it comes, as nobody will ask for it
                // again.
                if (!xcb_connection_has_error(connection_)) xcb_discard_reply(connection_, sequence);
                return nullptr;
            }
            // The count was rounded down, so 12.7 ms left becomes 12 + 1 = 13. Any traffic ends
            // the poll, not just this reply, hence the loop.
            pollfd p{.fd = xcb_get_file_descriptor(connection_), .events = POLLIN, .revents = 0};
            ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        }
        drainSoon();
        std::free(error);
        return reply;
    }

    // A property's value; none when it is missing, of another type, or the wait ran out.
    std::optional<Property> collect(unsigned int sequence, Clock::time_point deadline) {
        auto* r = static_cast<xcb_get_property_reply_t*>(await(sequence, deadline));
        if (!r) return std::nullopt;
        std::optional<Property> out;
        // A property of a type other than the one asked for comes with its real type but no bytes,
        // so callers look at word() or the bytes as well.
        if (r->type != XCB_NONE) {
            const int length = xcb_get_property_value_length(r);
            out = Property{.type = r->type,
                           .format = r->format,
                           .bytes = std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                                static_cast<std::size_t>(length > 0 ? length : 0))};
        }
        std::free(r);
        return out;
    }

    std::optional<Property> property(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type, std::uint32_t words,
                                     Clock::time_point deadline) {
        return collect(ask(window, atom, type, words), deadline);
    }

    std::optional<xcb_keycode_t> keycode(xcb_keysym_t sym) {
        // After a failed load the map is still empty, and the next lookup tries again.
        if (keymap_.empty()) loadKeymap();
        auto it = keymap_.find(sym);
        if (it == keymap_.end()) return std::nullopt;
        return it->second;
    }

    // The first key whose unshifted symbol is each keysym.
    void loadKeymap() {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const std::uint8_t first = setup->min_keycode;
        // Key codes run from 8 at the lowest to 255 at the highest, at most 248 of them, so the
        // count fits a byte.
        const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
        auto cookie = xcb_get_keyboard_mapping(connection_, first, count);
        auto* r = static_cast<xcb_get_keyboard_mapping_reply_t*>(await(cookie.sequence, Clock::now() + replyLimit));
        if (!r) return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        const int per = r->keysyms_per_keycode;
        for (int k = 0; per > 0 && k < count; ++k) {
            // Each key has `per` symbols in a row and the first is the unshifted one: with first 8
            // and per 7, k = 30 reads syms[210] for key code 38.
            const xcb_keysym_t s = syms[k * per];
            // emplace() leaves an existing entry alone, which is what makes the lowest key code
            // win.
            if (s != 0) keymap_.emplace(s, static_cast<xcb_keycode_t>(first + k));
        }
        std::free(r);
    }

    // Queued only. For a fake key the time is a delay, and XCB_CURRENT_TIME is 0: none.
    void press(std::uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(connection_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    // Ends each call that asks for a change. True means that the connection still stood after the
    // flush, not that the window manager complied.
    bool sent() {
        listed_.reset();
        if (!connection_) return false;
        xcb_flush(connection_);
        drainSoon();
        return !xcb_connection_has_error(connection_);
    }

    // Replies read while waiting may have brought events into xcb's own queue, which the
    // descriptor no longer shows: look at them from the loop.
    void drainSoon() {
        // One pending drain is enough: collecting 160 replies for 20 windows posts a single one.
        if (drainPosted_) return;
        drainPosted_ = true;
        asio::post(context_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                // Cleared first, since drain() may itself wait for replies and then needs to post
                // another.
                self->drainPosted_ = false;
                self->drain();
            }
        });
    }

    void changedSoon() {
        asio::post(context_, [weak = weak_from_this()] {
            // onChange is looked at when the task runs, as it may have been cleared since the
            // post.
            if (auto self = weak.lock())
                if (self->onChange) self->onChange();
        });
    }

    void drain() {
        if (!connection_) return;
        // Only noted in the loop and acted on after it, so a burst of events costs one refresh and
        // one onChange.
        bool changed = false, clients = false, manager = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            listed_.reset();
            // The top bit only marks events sent by another client.
            const auto kind = event->response_type & 0x7f;
            if (kind == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if (p->window == root_) {
                    if (p->atom == ewmh_._NET_CLIENT_LIST) clients = changed = true;
                    else if (p->atom == ewmh_._NET_ACTIVE_WINDOW) changed = true;
                    else if (p->atom == ewmh_._NET_SUPPORTING_WM_CHECK) manager = changed = true;
                } else if (p->atom == ewmh_._NET_WM_STATE) {
                    // Other properties of a client, such as its title, just drop the cached list
                    // and do not lead to onChange.
                    changed = true;
                }
            } else if (kind == XCB_MAPPING_NOTIFY) {
                // Key codes may have moved; the next lookup loads the map again.
                keymap_.clear();
            }
            std::free(event);
        }
        // The loop ends in the same way for an empty queue and a broken connection, so the two are
        // told apart here.
        if (xcb_connection_has_error(connection_)) {
            disconnect();
            changedSoon();
            return;
        }
        if (manager) checkWindowManager();
        if (clients) watchClients();
        // Sends the watch requests that watchClients() may have left in the buffer.
        xcb_flush(connection_);
        arm();
        if (changed) changedSoon();
    }

    void arm() {
        // async_wait fires once, so drain() arms it again after each reading; waiting_ keeps a
        // second wait from being added while one is pending. Without a descriptor, events are read
        // only when a call or a posted task drains them.
        if (!descriptor_ || waiting_) return;
        waiting_ = true;
        descriptor_->async_wait(asio::posix::stream_descriptor::wait_read, [weak = weak_from_this()](const std::error_code& error) {
            auto self = weak.lock();
            if (!self) return;
            self->waiting_ = false;
            if (!error) self->drain();
        });
    }

    asio::io_context& context_;
    std::optional<std::string> display_;
    std::optional<Clock::time_point> lastAttempt_;
    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    int screen_ = 0;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t changeState_ = XCB_NONE;
    bool testing_ = false;
    bool wmRuns_ = false;
    std::set<xcb_window_t> watched_;
    // The windows as last listed, until an event or a request of ours may have changed them.
    std::optional<std::vector<DesktopWindow>> listed_;
    // Empty means not loaded.
    std::map<xcb_keysym_t, xcb_keycode_t> keymap_;
    std::optional<asio::posix::stream_descriptor> descriptor_;
    bool waiting_ = false;
    bool drainPosted_ = false;
};

// Passes each call on to a shared X11, so that work still posted when this object goes can tell
// through its weak pointer.
class X11WindowSystem final : public WindowSystem {
public:
    X11WindowSystem(asio::io_context& context, std::optional<std::string> display)
        : x_(std::make_shared<X11>(context, std::move(display))) {
        // Reads the outer onChange at the time of the call, so it can be set after construction.
        x_->onChange = [this] {
            if (onChange) onChange();
        };
        // Connected from the start, so window changes are watched before anyone asks.
        x_->isTrusted();
    }
    // The callback holds `this`, and a running handler may keep the X11 alive a little longer than
    // this object.
    ~X11WindowSystem() override { x_->onChange = nullptr; }

    bool isTrusted() override { return x_->isTrusted(); }
    std::vector<DesktopWindow> windows() override { return x_->windows(); }
    std::optional<std::uint64_t> activeWindow() override { return x_->activeWindow(); }
    bool activate(std::uint64_t window) override { return x_->activate(window); }
    bool minimise(std::uint64_t window) override { return x_->minimise(window); }
    std::optional<int> currentDesktop() override { return x_->currentDesktop(); }
    int desktopCount() override { return x_->desktopCount(); }
    bool showDesktop(int desktop) override { return x_->showDesktop(desktop); }
    Keys sendKeys(int pid, const KeyChord& chord) override { return x_->sendKeys(pid, chord); }
    bool canSendKeys() override { return x_->canSendKeys(); }

private:
    std::shared_ptr<X11> x_;
};

}  // namespace

// Gives an object even when no X server can be reached; isTrusted() tells, and later calls try
// again. `context` is kept by reference and must outlive it.
std::unique_ptr<WindowSystem> makeX11WindowSystem(asio::io_context& context, std::optional<std::string> display) {
    return std::make_unique<X11WindowSystem>(context, std::move(display));
}

}  // namespace panelwick
