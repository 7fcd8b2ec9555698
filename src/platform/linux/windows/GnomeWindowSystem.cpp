/*
 * Lists and controls windows and types shortcuts by calling an extension inside GNOME Shell over
 * the session bus. GnomeWindowSystem forwards to Shell, which keeps the last good List answer and
 * drops it when the shell's bus name changes hands. A Changed signal leads to an asynchronous
 * List, and an answer that differs to a posted onChange; actions are blocking calls with a bounded
 * wait. Shell also learns the shell's version, at once or by retrying, and has the matching form
 * of the extension placed and enabled. The state has no lock, so calls and the io_context belong
 * on one thread.
 */
#include "platform/windows/WindowSystem.hpp"

#include "core/apps/windows/GnomeWindows.hpp"
#include "core/apps/windows/Keys.hpp"
#include "platform/linux/runtime/BusConnection.hpp"
#include "platform/linux/windows/GnomeExtensionFiles.hpp"

#include <asio.hpp>
#include <filesystem>
#include <cstring>
#include <systemd/sd-bus.h>

namespace panelwick {

namespace {

// Both the shell's bus name and the interface whose ShellVersion property is read.
constexpr const char* shellName = "org.gnome.Shell";
constexpr const char* objectPath = "/com/pellamor/Panelwick/Windows";
constexpr const char* interfaceName = "com.pellamor.Panelwick.Windows";
// A live shell answers in a millisecond; a hung one must not hold the main loop longer.
constexpr std::uint64_t replyLimitMicroseconds = 250'000;
// A shell that owns its name but does not answer is asked again, for half a minute at most.
constexpr int versionTryLimit = 60;
// The extension's version that first opens the Activities overview.
constexpr int overviewVersion = 2;

const std::string offTail = ", so window lists, raising and shortcuts are off";

DesktopWindow::Kind desktopKind(ShellWindow::Kind kind) {
    switch (kind) {
        case ShellWindow::Kind::normal: return DesktopWindow::Kind::normal;
        case ShellWindow::Kind::dialog: return DesktopWindow::Kind::dialog;
        // Leaves the switch for the last return, which also covers a value outside the enum.
        case ShellWindow::Kind::panel: break;
    }
    return DesktopWindow::Kind::panel;
}

// Must be owned by a shared_ptr, as weak_from_this() depends on it. The timer and posted work hold
// weak pointers, while the bus callbacks get a raw one and rely on the slots being released in the
// destructor.
class Shell : public std::enable_shared_from_this<Shell> {
public:
    Shell(asio::io_context& context, std::string extensionSource, std::string dataHome)
        : context_(context), versionTimer_(context), source_(std::move(extensionSource)), dataHome_(std::move(dataHome)) {}

    ~Shell() {
        // Releasing a slot cancels its callback, which carries `this`. The body runs before the
        // members are destroyed, so bus_ is still there; a null slot is accepted.
        for (auto* slot : {ownerSlot_, changedSlot_, listSlot_, versionSlot_}) sd_bus_slot_unref(slot);
    }

    // Called only from work posted by changedSoon(), not from within the call that noticed the
    // change.
    std::function<void()> onChange;

    // The matches are added before the owner is asked for, so a change of owner in between is not
    // missed. Without a bus owner_ stays empty, which keeps isTrusted() false and newCall() null.
    void start() {
        bus_ = BusConnection::open(context_, BusConnection::Kind::session);
        if (!bus_->get()) {
            note_ = "Windows: GNOME Shell cannot be reached with no session bus" + offTail;
            return;
        }
        sd_bus* bus = bus_->get();
        // arg0 narrows the signal to the shell's name; otherwise each name that comes or goes on
        // the bus would wake us.
        const std::string owners = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                               "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                                   shellName + "'";
        // No sender in the rule, as the owner can change while the match stays; changedSignal()
        // compares the sender instead.
        const std::string changed = std::string("type='signal',path='") + objectPath + "',interface='" + interfaceName +
                                    "',member='Changed'";
        // Not waited for: the bus handles them before the calls that follow.
        sd_bus_add_match_async(bus, &ownerSlot_, owners.c_str(), &Shell::ownerChanged, nullptr, this);
        sd_bus_add_match_async(bus, &changedSlot_, changed.c_str(), &Shell::changedSignal, nullptr, this);
        owner_ = currentOwner();
        if (!owner_.empty()) {
            place();
            // Fills state_ if the extension already runs, which startNote() below needs to know.
            refreshNow();
        }
        bus_->pumpSoon();
        // Composed once: note() keeps this text even if the extension begins to answer later.
        note_ = startNote();
    }

    std::string note() const { return note_; }

    // ownerChanged() drops state_, so a new shell is not trusted until a List answer of its own
    // has been taken. The methods that read state_ test this first, or they would read an empty
    // optional.
    bool isTrusted() const { return !owner_.empty() && state_.has_value(); }

    std::vector<DesktopWindow> windows() const {
        std::vector<DesktopWindow> out;
        if (!isTrusted()) return out;
        out.reserve(state_->windows.size());
        for (const auto& w : state_->windows)
            out.push_back({.id = w.id,
                           .pid = w.pid,
                           .title = w.title,
                           .appClass = w.appClass,
                           .instance = w.instance,
                           .desktopID = w.desktopID,
                           .minimised = w.minimised,
                           .fullScreen = w.fullScreen,
                           .kind = desktopKind(w.kind),
                           .desktop = w.workspace});
        return out;
    }

    std::optional<std::uint64_t> activeWindow() const { return isTrusted() ? state_->focus : std::nullopt; }
    // Read afresh: a move counts from where the shell is now, not from the last list, which
    // lags a move tapped a moment before by the shell's changed signal.
    std::optional<int> currentDesktop() {
        // If the fresh read fails, the last good list still answers. A difference found here is
        // announced as if a signal had brought it, because the later signal's List will then show
        // nothing new.
        if (isTrusted() && refreshNow()) changedSoon();
        return isTrusted() ? state_->workspace : std::nullopt;
    }
    int desktopCount() const { return isTrusted() ? state_->workspaces : 0; }

    bool activate(std::uint64_t window) { return isTrusted() && askYes("Activate", "t", window); }
    bool minimise(std::uint64_t window) { return isTrusted() && askYes("Minimise", "t", window); }
    bool showDesktop(int desktop) { return isTrusted() && desktop >= 0 && askYes("ShowWorkspace", "i", desktop); }
    // A shell still running an older copy of the extension (until the next login) has none.
    bool offersOverview() const { return isTrusted() && state_->version >= overviewVersion; }
    bool showOverview() {
        // Tested first, so an older extension is not sent a method it does not have.
        if (!offersOverview()) return false;
        sd_bus_message* call = newCall("ShowOverview");
        return call && yes(call);
    }

    // The shell checks that the focused window is the app's and types in the same step.
    // The shell answers no alike for another app's focus and keys it could not type.
    WindowSystem::Keys sendKeys(int pid, const KeyChord& chord) {
        using Result = WindowSystem::Keys;
        // These refusals come before a message is built, so nothing is sent for an untrusted
        // shell, a pid that names no process or a key without a keysym.
        if (!isTrusted()) return Result::noKeyboard;
        if (pid <= 0) return Result::notFocused;
        auto key = Keys::keysym(chord.key);
        if (!key) return Result::failed;
        std::vector<std::uint32_t> keysyms;
        // Modifiers go first and the key last: control and shift with a key give an array of
        // three, in the order control, shift, key.
        if (chord.control) keysyms.push_back(Keys::controlKeysym);
        if (chord.shift) keysyms.push_back(Keys::shiftKeysym);
        if (chord.alt) keysyms.push_back(Keys::altKeysym);
        keysyms.push_back(*key);
        sd_bus_message* call = newCall("SendKeys");
        if (!call) return Result::failed;
        // The array's size is in bytes: three keysyms of four bytes are 12. The message is still
        // ours on failure, as only yes() takes it over.
        if (sd_bus_message_append(call, "i", pid) < 0 ||
            sd_bus_message_append_array(call, 'u', keysyms.data(), keysyms.size() * sizeof(std::uint32_t)) < 0) {
            sd_bus_message_unref(call);
            return Result::failed;
        }
        return yes(call) ? Result::sent : Result::notFocused;
    }

private:
    // The first reason that applies wins, from the files through the settings to the shell itself.
    // What is left at the end is an extension in place and enabled that the running shell has not
    // answered for.
    std::string startNote() const {
        if (isTrusted()) return "Windows: GNOME Shell, through Quillaby's shell extension";
        switch (placed_) {
            case GnomeExtensionFiles::Placed::noSource:
                return "Windows: Quillaby's GNOME Shell extension is missing from " + source_ + offTail;
            case GnomeExtensionFiles::Placed::failed:
                return "Windows: Quillaby's GNOME Shell extension could not be put in place (" + placeError_ + ")" + offTail;
            case GnomeExtensionFiles::Placed::placed:
            case GnomeExtensionFiles::Placed::current: break;
        }
        // Before placing has been tried, enabled_ still has its initial noSettings, which would be
        // reported as a failure that never happened.
        if (triedPlacing_) {
            switch (enabled_) {
                case GnomeExtensionFiles::Enabled::turnedOff:
                    return "Windows: Quillaby's GNOME Shell extension is turned off in the Extensions app" + offTail;
                case GnomeExtensionFiles::Enabled::userExtensionsOff:
                    return "Windows: extensions are turned off in GNOME's Extensions app, Quillaby's among them" + offTail;
                case GnomeExtensionFiles::Enabled::noSettings:
                    return "Windows: Quillaby's GNOME Shell extension could not be turned on in GNOME Shell's settings" +
                           offTail;
                case GnomeExtensionFiles::Enabled::enabled: break;
            }
        }
        if (owner_.empty())
            return "Windows: GNOME Shell does not answer on the session bus yet; window lists, raising and shortcuts "
                   "start once it runs Quillaby's shell extension";
        return "Windows: log out and in to let Quillaby see your windows (its GNOME Shell extension starts with the "
               "next login)";
    }

    // Once per run: the form the running shell loads, put in place and enabled. A shell that
    // has its name but does not answer yet is still starting: asked again a little later.
    void place() {
        if (triedPlacing_) return;
        // This first question blocks for a bounded time; the later ones go through the timer and
        // do not wait.
        if (auto form = GnomeExtension::formFor(shellVersion())) {
            placeForm(*form);
            return;
        }
        versionTries_ = 0;
        askVersionSoon();
    }

    void placeForm(GnomeExtension::Form form) {
        // Set before the outcome is known, so a failure is not tried again in this run.
        triedPlacing_ = true;
        std::error_code error;
        // The link names the running executable. A path with a newline is refused because the
        // callers file holds the path as one line.
        const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
        if (error || program.empty() || program.find('\n') != std::string::npos) {
            placed_ = GnomeExtensionFiles::Placed::failed;
            placeError_ = "the agent's own program cannot be named";
            return;
        }
        placed_ = GnomeExtensionFiles::place(source_ + "/" + std::string(GnomeExtension::folder(form)), dataHome_,
                                             program, placeError_);
        // Only files that are in place are enabled. Otherwise enabled_ keeps its old value, which
        // does no harm because startNote() looks at placed_ first.
        if (placed_ == GnomeExtensionFiles::Placed::placed || placed_ == GnomeExtensionFiles::Placed::current)
            enabled_ = GnomeExtensionFiles::enable();
    }

    void askVersionSoon() {
        // Counts 0 to 59 pass, and 60 waits of 500 ms make 30 seconds.
        if (versionTries_++ >= versionTryLimit) return;
        // Setting a new expiry cancels a wait still pending, so a restart from ownerChanged() does
        // not leave two series of tries running.
        versionTimer_.expires_after(std::chrono::milliseconds(500));
        versionTimer_.async_wait([weak = weak_from_this()](const std::error_code& error) {
            auto self = weak.lock();
            // A cancelled wait arrives with an error. Placing may have been done, or the shell may
            // have left, while the timer ran.
            if (!self || error || self->triedPlacing_ || self->owner_.empty()) return;
            sd_bus_message* call = nullptr;
            // Drops a question still open, so at most one is in flight and its slot is not lost.
            sd_bus_slot_unref(self->versionSlot_);
            self->versionSlot_ = nullptr;
            if (sd_bus_message_new_method_call(self->bus_->get(), &call, self->owner_.c_str(), "/org/gnome/Shell",
                                               "org.freedesktop.DBus.Properties", "Get") < 0)
                return;
            if (sd_bus_message_append(call, "ss", shellName, "ShellVersion") < 0 ||
                sd_bus_call_async(self->bus_->get(), &self->versionSlot_, call, &Shell::versionRead, self.get(),
                                  replyLimitMicroseconds) < 0)
                self->versionSlot_ = nullptr;
            // The bus keeps its own reference to a queued message, so ours is given up whether or
            // not the call was sent.
            sd_bus_message_unref(call);
            self->bus_->pumpSoon();
        });
    }

    static int versionRead(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<Shell*>(data);
        // The unref returns null, so this releases the slot and clears the field in one step.
        self->versionSlot_ = sd_bus_slot_unref(self->versionSlot_);
        const char* version = nullptr;
        const char* sender = sd_bus_message_get_sender(reply);
        std::optional<GnomeExtension::Form> form;
        // An answer counts only from the present owner. A timeout also arrives here, as a method
        // error.
        if (!sd_bus_message_is_method_error(reply, nullptr) && sender && self->owner_ == sender &&
            sd_bus_message_read(reply, "v", "s", &version) >= 0 && version)
            form = GnomeExtension::formFor(version);
        if (self->triedPlacing_) return 0;
        // Another round is set up only after this one has been answered, and askVersionSoon()
        // stops the series at its limit.
        if (form) self->placeForm(*form);
        else self->askVersionSoon();
        return 0;
    }

    // The unique name behind the shell's well-known one, or an empty string when nobody owns it or
    // the bus does not answer in time.
    std::string currentOwner() {
        BusError error;
        sd_bus_message* reply = nullptr;
        sd_bus_message* call = nullptr;
        std::string out;
        if (sd_bus_message_new_method_call(bus_->get(), &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetNameOwner") >= 0 &&
            sd_bus_message_append(call, "s", shellName) >= 0 &&
            sd_bus_call(bus_->get(), call, replyLimitMicroseconds, error.get(), &reply) >= 0) {
            const char* name = nullptr;
            if (sd_bus_message_read(reply, "s", &name) >= 0 && name) out = name;
        }
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        return out;
    }

    // Empty when the call fails or times out. Get returns a variant, hence the "v" around the "s";
    // the text belongs to the reply and is copied before the reply is released.
    std::string shellVersion() {
        BusError error;
        sd_bus_message* reply = nullptr;
        sd_bus_message* call = nullptr;
        std::string out;
        if (sd_bus_message_new_method_call(bus_->get(), &call, owner_.c_str(), "/org/gnome/Shell",
                                           "org.freedesktop.DBus.Properties", "Get") >= 0 &&
            sd_bus_message_append(call, "ss", shellName, "ShellVersion") >= 0 &&
            sd_bus_call(bus_->get(), call, replyLimitMicroseconds, error.get(), &reply) >= 0) {
            const char* version = nullptr;
            if (sd_bus_message_read(reply, "v", "s", &version) >= 0 && version) out = version;
        }
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        return out;
    }

    // A call to the extension in the shell that owns the name now.
    sd_bus_message* newCall(const char* method) {
        // Addressing the unique name rather than the well-known one ties the call to this shell,
        // and lets the reply's sender be compared with owner_.
        if (!bus_ || !bus_->get() || owner_.empty()) return nullptr;
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(bus_->get(), &call, owner_.c_str(), objectPath, interfaceName, method) < 0)
            return nullptr;
        return call;
    }

    // The argument goes through C varargs, so its type must match the signature exactly: "t" takes
    // a 64-bit unsigned value, "i" an int.
    template <typename T>
    bool askYes(const char* method, const char* signature, T argument) {
        sd_bus_message* call = newCall(method);
        if (!call) return false;
        if (sd_bus_message_append(call, signature, argument) < 0) {
            sd_bus_message_unref(call);
            return false;
        }
        return yes(call);
    }

    // Sends the call (taking it) and waits a bounded time for a true answer.
    bool yes(sd_bus_message* call) {
        BusError error;
        sd_bus_message* reply = nullptr;
        // sd-bus writes a "b" into an int, so a bool here would be too small.
        int answer = 0;
        // The tests stop at the first failure, so a null reply is never read. An error, a timeout
        // or another sender all count as no.
        const bool ok = sd_bus_call(bus_->get(), call, replyLimitMicroseconds, error.get(), &reply) >= 0 &&
                        sd_bus_message_get_sender(reply) && owner_ == sd_bus_message_get_sender(reply) &&
                        sd_bus_message_read(reply, "b", &answer) >= 0;
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        // While it waits, sd_bus_call sets aside other messages that arrive, such as Changed
        // signals. The socket does not become readable again for those, so the bus has to be
        // pumped.
        bus_->pumpSoon();
        return ok && answer != 0;
    }

    // The list read at once (at start, to know whether the extension runs); true when it
    // changed.
    bool refreshNow() {
        sd_bus_message* call = newCall("List");
        if (!call) return false;
        BusError error;
        sd_bus_message* reply = nullptr;
        // take() runs only after a successful call, so it always gets a reply.
        const bool changed = sd_bus_call(bus_->get(), call, replyLimitMicroseconds, error.get(), &reply) >= 0 && take(reply);
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        return changed;
    }

    // The list read again without waiting; a change during the call reads it once more after.
    void refresh() {
        // A slot that is set means a List is in flight. Ten signals during that call set the same
        // flag and cost one more List, not ten.
        if (listSlot_) {
            again_ = true;
            return;
        }
        sd_bus_message* call = newCall("List");
        if (!call) return;
        // On failure the slot must be null, or later refreshes would wait for an answer that never
        // comes.
        if (sd_bus_call_async(bus_->get(), &listSlot_, call, &Shell::listed, this, replyLimitMicroseconds) < 0)
            listSlot_ = nullptr;
        sd_bus_message_unref(call);
        bus_->pumpSoon();
    }

    // Takes a List answer; true when the trusted state or what it shows changed.
    bool take(sd_bus_message* reply) {
        const char* sender = sd_bus_message_get_sender(reply);
        const char* text = nullptr;
        // An answer from a former owner is dropped, as it describes a shell that no longer holds
        // the name.
        if (!sender || owner_ != sender || sd_bus_message_read(reply, "s", &text) < 0 || !text) return false;
        // `text` points into the reply, so it is parsed before the caller releases the message.
        auto state = GnomeWindows::parse(text);
        // An answer that cannot be read keeps the last good list.
        if (!state || state == state_) return false;
        state_ = std::move(state);
        return true;
    }

    static int listed(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<Shell*>(data);
        // Cleared first, or the refresh() below would take this call for one still in flight and
        // only set again_.
        self->listSlot_ = sd_bus_slot_unref(self->listSlot_);
        // A timeout comes as a method error and leaves the last good list in place.
        const bool changed = !sd_bus_message_is_method_error(reply, nullptr) && self->take(reply);
        if (self->again_) {
            self->again_ = false;
            self->refresh();
        }
        if (changed) self->changedSoon();
        return 0;
    }

    static int ownerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* self = static_cast<Shell*>(data);
        const char* sender = sd_bus_message_get_sender(message);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        // Only the bus itself may report a new owner, so the sender is tested besides the name.
        if (!sender || std::strcmp(sender, "org.freedesktop.DBus") != 0 ||
            sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || !name || std::strcmp(name, shellName) != 0)
            return 0;
        // Noted before the reset below, which makes isTrusted() false.
        const bool wasTrusted = self->isTrusted();
        // An empty new owner means that the name was given up and no shell has it now.
        self->owner_ = after ? after : "";
        self->state_.reset();
        // Cancels a List sent to the old owner. It also lets the refresh() below send at once
        // instead of only setting again_.
        self->listSlot_ = sd_bus_slot_unref(self->listSlot_);
        self->again_ = false;
        self->versionSlot_ = sd_bus_slot_unref(self->versionSlot_);
        if (!self->owner_.empty()) {
            // A shell that has just taken its name answers only once it has started.
            if (!self->triedPlacing_) {
                // A new owner gets the full number of tries, even if the one before used them up.
                self->versionTries_ = 0;
                self->askVersionSoon();
            }
            self->refresh();
        }
        // Listeners first learn that the windows are gone; the new shell's list is announced by
        // listed() when it comes.
        if (wasTrusted) self->changedSoon();
        return 0;
    }

    static int changedSignal(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* self = static_cast<Shell*>(data);
        const char* sender = sd_bus_message_get_sender(message);
        // Only the shell that owns the name speaks for the windows.
        if (!sender || self->owner_.empty() || self->owner_ != sender) return 0;
        // The signal's contents are not read; it only says that the list should be fetched again.
        self->refresh();
        return 0;
    }

    void changedSoon() {
        // Posted so that a listener runs after the current bus callback or query has returned and
        // may call back into this object. The weak pointer turns the work into nothing if Shell is
        // gone by then.
        asio::post(context_, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                if (self->onChange) self->onChange();
        });
    }

    asio::io_context& context_;
    asio::steady_timer versionTimer_;
    std::string source_, dataHome_;
    std::shared_ptr<BusConnection> bus_;
    sd_bus_slot* ownerSlot_ = nullptr;
    sd_bus_slot* changedSlot_ = nullptr;
    sd_bus_slot* listSlot_ = nullptr;
    sd_bus_slot* versionSlot_ = nullptr;
    int versionTries_ = 0;
    // A change came while a List was in flight, so listed() asks once more.
    bool again_ = false;
    // The shell's unique bus name, of the form ":1.42"; empty while no shell owns the name.
    std::string owner_;
    // The last good List answer of the present owner; empty until there is one.
    std::optional<ShellState> state_;
    bool triedPlacing_ = false;
    GnomeExtensionFiles::Placed placed_ = GnomeExtensionFiles::Placed::current;
    GnomeExtensionFiles::Enabled enabled_ = GnomeExtensionFiles::Enabled::noSettings;
    std::string placeError_;
    std::string note_;
};

class GnomeWindowSystem final : public WindowSystem {
public:
    GnomeWindowSystem(asio::io_context& context, std::string extensionSource, std::string dataHome)
        : shell_(std::make_shared<Shell>(context, std::move(extensionSource), std::move(dataHome))) {
        // Set before start(), so no change found there lacks a listener. It captures `this`, which
        // is why the destructor clears it.
        shell_->onChange = [this] {
            if (onChange) onChange();
        };
        // Kept out of Shell's constructor because weak_from_this() works only once a shared_ptr
        // owns the object, and start() may set the version timer.
        shell_->start();
    }
    // Running work can hold Shell a little longer than this object lives; with the callback
    // cleared it cannot reach the captured `this`.
    ~GnomeWindowSystem() override { shell_->onChange = nullptr; }

    bool isTrusted() override { return shell_->isTrusted(); }
    std::vector<DesktopWindow> windows() override { return shell_->windows(); }
    std::optional<std::uint64_t> activeWindow() override { return shell_->activeWindow(); }
    bool activate(std::uint64_t window) override { return shell_->activate(window); }
    bool minimise(std::uint64_t window) override { return shell_->minimise(window); }
    std::optional<int> currentDesktop() override { return shell_->currentDesktop(); }
    int desktopCount() override { return shell_->desktopCount(); }
    bool showDesktop(int desktop) override { return shell_->showDesktop(desktop); }
    Keys sendKeys(int pid, const KeyChord& chord) override { return shell_->sendKeys(pid, chord); }
    // Keys go through the same extension as the window list, so both become available together.
    bool canSendKeys() override { return isTrusted(); }
    bool offersOverview() override { return shell_->offersOverview(); }
    bool showOverview() override { return shell_->showOverview(); }
    std::string startNote() override { return shell_->note(); }

private:
    std::shared_ptr<Shell> shell_;
};

}  // namespace

// Construction runs start(), so this blocks for up to three calls (owner, version, list) of at
// most 250 ms each, 750 ms in all, besides opening the bus and placing the files.
std::unique_ptr<WindowSystem> makeGnomeWindowSystem(asio::io_context& context, std::string extensionSource,
                                                    std::string dataHome) {
    return std::make_unique<GnomeWindowSystem>(context, std::move(extensionSource), std::move(dataHome));
}

}  // namespace panelwick
