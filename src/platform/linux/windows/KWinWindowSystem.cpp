#include "platform/windows/WindowSystem.hpp"

#include <asio.hpp>
#include <chrono>
#include <cstdlib>
#include <map>
#include <unistd.h>

#include "core/apps/windows/KWinScript.hpp"
#include "core/apps/windows/Keys.hpp"
#include "platform/common/Files.hpp"
#include "platform/linux/runtime/BusConnection.hpp"
#include "platform/linux/windows/KWinFakeInput.hpp"

namespace panelwick {

namespace {

using Clock = std::chrono::steady_clock;

// KWin answers in a millisecond; a hung one must not hold the main loop longer.
constexpr std::uint64_t callMicroseconds = 250'000;
constexpr std::chrono::milliseconds replyLimit{250};
// A KWin that is starting is asked for its scripting this often, for ten seconds.
constexpr std::chrono::milliseconds retryPause{250};
constexpr int retryLimit = 40;
// Whether KWin has its Overview effect is asked without waiting, and given up after this.
constexpr std::uint64_t overviewMicroseconds = 1'000'000;

constexpr const char* kwinName = "org.kde.KWin";
constexpr const char* scriptingPath = "/Scripting";
constexpr const char* scriptingInterface = "org.kde.kwin.Scripting";
constexpr const char* effectsPath = "/Effects";
constexpr const char* effectsInterface = "org.kde.kwin.Effects";
constexpr const char* overviewEffect = "overview";
// In a Wayland session KWin serves the global shortcuts itself; the Overview effect opens
// and closes with its shortcut.
constexpr const char* shortcutsName = "org.kde.kglobalaccel";
constexpr const char* reportPath = "/com/pellamor/panelwick/Windows";
constexpr const char* reportInterface = "com.pellamor.panelwick.Windows";

class KWin : public std::enable_shared_from_this<KWin> {
public:
    explicit KWin(asio::io_context& context) : context_(context), retry_(context), overviewTimer_(context) {}

    ~KWin() { stop(); }

    std::function<void()> onChange;
    std::function<void(const std::string&)> onNote;

    void start() {
        bus_ = BusConnection::open(context_, BusConnection::Kind::session);
        sd_bus* bus = bus_->get();
        if (!bus) {
            note_ = "Windows: no session bus, so KWin's windows cannot be seen; window lists, raising and shortcuts are off";
            return;
        }
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] != '/') {
            note_ = "Windows: no private runtime folder (XDG_RUNTIME_DIR) to hand KWin its script, so window lists, "
                    "raising and shortcuts are off";
            return;
        }
        folder_ = runtime;
        const char* unique = nullptr;
        if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique) return;
        target_ = {.service = unique, .path = reportPath, .interface = reportInterface, .method = "Report"};

        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Report", "s", "", &KWin::onReport, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_object_vtable(bus, &slot, reportPath, reportInterface, vtable, this) >= 0) slots_.push_back(slot);
        if (sd_bus_match_signal(bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameOwnerChanged", &KWin::onOwnerChanged, this) >= 0)
            slots_.push_back(slot);
        owner_ = currentOwner();
        if (owner_.empty()) {
            note_ = "Windows: KWin is not on the session bus, so window lists, raising and shortcuts are off";
        } else if (!loadWatcher()) {
            note_ = "Windows: KWin did not take the window script yet; window lists, raising and shortcuts are off "
                    "until it does";
            retrySoon();
        } else {
            connectKeyboard();
            note_ = "Windows: following KWin's windows through a script; ";
            note_ += keyboard_->ready()     ? "keys through KWin's fake input"
                     : keyboard_->pending() ? "keys through KWin's fake input once KWin answers (it grants it only to "
                                              "the installed Quillaby)"
                                            : "no shortcuts: " + keyboard_->problem();
        }
        bus_->pumpSoon();
    }

    void stop() {
        retry_.cancel();
        overviewTimer_.cancel();
        if (!bus_ || !bus_->get()) return;
        for (const auto& [token, script] : commands_) unload(script, true);
        if (watcher_) unload(*watcher_, true);
        commands_.clear();
        watcher_.reset();
        for (auto* slot : slots_) sd_bus_slot_unref(slot);
        slots_.clear();
        overviewSlot_ = sd_bus_slot_unref(overviewSlot_);
        bus_.reset();
    }

    std::string note() const { return note_; }

    bool isTrusted() const { return !owner_.empty() && report_.has_value(); }

    std::vector<DesktopWindow> windows() const {
        std::vector<DesktopWindow> out;
        if (!isTrusted()) return out;
        out.reserve(report_->windows.size());
        for (std::size_t i = 0; i < report_->windows.size(); ++i) {
            const auto& w = report_->windows[i];
            out.push_back(DesktopWindow{
                .id = numbers_[i],
                .pid = w.pid,
                .title = w.caption,
                .appClass = w.resourceClass,
                // A Wayland window's resource name is its process's; its desktop file names the app.
                .instance = w.desktopFile.empty() ? w.resourceName : w.desktopFile,
                .desktopID = w.desktopFile,
                .minimised = w.minimised,
                .fullScreen = w.fullScreen,
                .kind = w.kind == KWinScript::Window::Kind::normal   ? DesktopWindow::Kind::normal
                        : w.kind == KWinScript::Window::Kind::dialog ? DesktopWindow::Kind::dialog
                                                                     : DesktopWindow::Kind::panel,
                .desktop = w.desktop,
            });
        }
        return out;
    }

    std::optional<std::uint64_t> activeWindow() const {
        if (!isTrusted() || !report_->active) return std::nullopt;
        return windowNumbers_.number(*report_->active);
    }

    bool activate(std::uint64_t window) { return act(KWinScript::Command::Action::activate, window); }
    bool minimise(std::uint64_t window) { return act(KWinScript::Command::Action::minimise, window); }

    // Asked afresh: a move counts from where KWin is now, not from the last report, which
    // lags a move tapped a moment before.
    std::optional<int> currentDesktop() {
        if (!freshReport()) return std::nullopt;
        return report_->currentDesktop;
    }

    int desktopCount() const { return isTrusted() ? report_->desktopCount : 0; }

    bool showDesktop(int desktop) {
        if (!isTrusted() || desktop < 0 || desktop >= report_->desktopCount) return false;
        return run({.action = KWinScript::Command::Action::showDesktop, .desktop = desktop}).has_value();
    }

    // As KWin had it loaded at its first report.
    bool offersOverview() const { return isTrusted() && overview_ == owner_; }

    bool showOverview() {
        if (!offersOverview()) return false;
        // The answer comes later: a tap keeps the state up with an effect turned off meanwhile.
        lookForOverview();
        // The shortcut toggles: an overview that is open stays so.
        if (overviewActive()) return true;
        if (nameOwner(shortcutsName) != owner_) return false;
        sd_bus_message* reply = callKWin("/component/kwin", "org.kde.kglobalaccel.Component", "invokeShortcut", "s",
                                         "Overview");
        const bool ok = reply != nullptr;
        sd_bus_message_unref(reply);
        return ok;
    }

    bool canSendKeys() const { return isTrusted() && keyboard_ && keyboard_->ready(); }

    WindowSystem::Keys sendKeys(int pid, const KeyChord& chord) {
        using Result = WindowSystem::Keys;
        if (!canSendKeys()) return Result::noKeyboard;
        if (pid <= 0) return Result::notFocused;
        const auto key = Keys::evdevCode(chord.key);
        if (!key) return Result::failed;
        std::vector<std::uint32_t> modifiers;
        if (chord.control) modifiers.push_back(Keys::controlCode);
        if (chord.shift) modifiers.push_back(Keys::shiftCode);
        if (chord.alt) modifiers.push_back(Keys::altCode);
        // The report the agent holds may be a moment old: ask KWin which window is active now.
        if (!freshReport()) return Result::failed;
        const auto active = activeWindow();
        bool holds = false;
        if (active)
            for (std::size_t i = 0; i < numbers_.size(); ++i)
                if (numbers_[i] == *active) holds = report_->windows[i].pid == pid;
        if (!holds) return Result::notFocused;
        return keyboard_->press(modifiers, *key) ? Result::sent : Result::failed;
    }

private:
    struct Script {
        std::string name;
        std::string file;
    };

    static int onReport(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<KWin*>(userdata);
        // Only KWin itself may say what the windows are.
        const char* sender = sd_bus_message_get_sender(m);
        if (self->owner_.empty() || !sender || self->owner_ != sender)
            return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "Reports are taken from KWin only");
        const char* text = nullptr;
        if (sd_bus_message_read(m, "s", &text) < 0 || !text) return sd_bus_reply_method_return(m, "");
        if (auto report = KWinScript::parse(text)) self->take(std::move(*report));
        return sd_bus_reply_method_return(m, "");
    }

    static int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || std::string_view(name) != kwinName)
            return 0;
        // A message from the bus daemon itself; anyone else could send a look-alike.
        const char* sender = sd_bus_message_get_sender(m);
        if (!sender || std::string_view(sender) != "org.freedesktop.DBus") return 0;
        auto* self = static_cast<KWin*>(userdata);
        self->owner_ = after ? after : "";
        // Scripts die with the KWin that ran them; a new one gets the watcher again.
        self->report_.reset();
        self->numbers_.clear();
        for (const auto& [token, script] : self->commands_) ::unlink(script.file.c_str());
        self->commands_.clear();
        asio::post(self->context_, [weak = self->weak_from_this()] {
            if (auto me = weak.lock()) me->follow();
        });
        return 0;
    }

    // KWin answers about its fake input after the start note was read: a refusal is told
    // once, when it comes.
    void connectKeyboard() {
        keyboard_ = KWinFakeInput::connect(context_);
        keyboard_->onAnswer = [this] {
            if (!keyboard_ || keyboard_->ready() || refusalTold_) return;
            refusalTold_ = true;
            if (onNote) onNote("Windows: no shortcuts: " + keyboard_->problem());
        };
    }

    // Gives the KWin that owns the name now its watcher and the keyboard its display; a
    // second look at the same owner does nothing.
    void follow() {
        if (!bus_ || (watcher_ && watcherOwner_ == owner_)) return;
        if (watcher_) ::unlink(watcher_->file.c_str());
        watcher_.reset();
        // The fake input went with the old KWin's display.
        keyboard_.reset();
        if (!owner_.empty()) {
            if (loadWatcher()) connectKeyboard();
            else retrySoon();
        }
        if (onChange) onChange();
    }

    // KWin takes its bus name a moment before its scripting is there: a starting KWin is
    // asked again for a while.
    void retrySoon() {
        if (retries_ >= retryLimit) return;
        ++retries_;
        retry_.expires_after(retryPause);
        retry_.async_wait([weak = weak_from_this()](const std::error_code& error) {
            if (auto self = weak.lock(); self && !error) self->follow();
        });
    }

    void take(KWinScript::Report report) {
        // Command scripts are done once their report is in.
        for (auto it = commands_.begin(); it != commands_.end() && it->first <= report.token;) {
            unload(it->second, false);
            it = commands_.erase(it);
        }
        if (report.token > lastToken_) lastToken_ = report.token;
        report.token = 0;
        // KWin loads its effects as it starts; by its first report they are in.
        if (!report_) {
            overviewTries_ = 0;
            lookForOverview();
        }
        const bool changed = !report_ || !(*report_ == report);
        numbers_ = windowNumbers_.assign(report.windows);
        report_ = std::move(report);
        if (changed) changedSoon();
    }

    std::string currentOwner() { return nameOwner(kwinName); }

    std::string nameOwner(const char* name) {
        sd_bus* bus = bus_->get();
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        BusError error;
        std::string out;
        if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "GetNameOwner") >= 0 &&
            sd_bus_message_append(call, "s", name) >= 0 &&
            sd_bus_call(bus, call, callMicroseconds, error.get(), &reply) >= 0) {
            const char* name = nullptr;
            if (sd_bus_message_read(reply, "s", &name) >= 0 && name) out = name;
        }
        sd_bus_message_unref(call);
        sd_bus_message_unref(reply);
        bus_->pumpSoon();
        return out;
    }

    // One call to KWin's scripting, waiting no longer than a quarter of a second.
    template <typename... Args>
    sd_bus_message* callScripting(const char* method, const char* types, Args... args) {
        return callKWin(scriptingPath, scriptingInterface, method, types, args...);
    }

    // One call to KWin; its reply, none when it gave none within a quarter of a second.
    template <typename... Args>
    sd_bus_message* callKWin(const char* path, const char* interface, const char* method, const char* types,
                             Args... args) {
        sd_bus* bus = bus_->get();
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        BusError error;
        // Sent to the owner that was checked, so no other client can stand in for KWin.
        if (sd_bus_message_new_method_call(bus, &call, owner_.c_str(), path, interface, method) >= 0 &&
            (types[0] == '\0' || sd_bus_message_append(call, types, args...) >= 0))
            sd_bus_call(bus, call, callMicroseconds, error.get(), &reply);
        sd_bus_message_unref(call);
        bus_->pumpSoon();
        return reply;
    }

    std::optional<Script> load(const std::string& text, const std::string& kind) {
        if (owner_.empty() || folder_.empty()) return std::nullopt;
        const std::string name = "panelwick-" + std::to_string(::getpid()) + "-" + kind + "-" + std::to_string(++serial_);
        Script script{.name = name, .file = folder_ + "/" + name + ".js"};
        // Private to the user, and never written through whatever another left at the path.
        if (files::createAtomically(script.file, text, 0600)) return std::nullopt;
        sd_bus_message* reply = callScripting("loadScript", "ss", script.file.c_str(), name.c_str());
        std::int32_t id = -1;
        if (reply) sd_bus_message_read(reply, "i", &id);
        sd_bus_message_unref(reply);
        if (id < 0) {
            ::unlink(script.file.c_str());
            return std::nullopt;
        }
        sd_bus_message* started = callScripting("start", "");
        const bool ok = started != nullptr;
        sd_bus_message_unref(started);
        if (!ok) {
            unload(script, true);
            return std::nullopt;
        }
        return script;
    }

    void unload(const Script& script, bool wait) {
        if (!owner_.empty() && bus_ && bus_->get()) {
            if (wait) {
                sd_bus_message_unref(callScripting("unloadScript", "s", script.name.c_str()));
            } else {
                sd_bus_call_method_async(bus_->get(), nullptr, owner_.c_str(), scriptingPath, scriptingInterface,
                                         "unloadScript", nullptr, nullptr, "s", script.name.c_str());
                bus_->pumpSoon();
            }
        }
        ::unlink(script.file.c_str());
    }

    // Asks whether this KWin has its Overview effect loaded, not waiting: a KWin busy with
    // its start can take longer than a call may.
    void lookForOverview() {
        if (!bus_ || !bus_->get() || owner_.empty()) return;
        overviewSlot_ = sd_bus_slot_unref(overviewSlot_);
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(bus_->get(), &call, owner_.c_str(), effectsPath, effectsInterface,
                                           "isEffectLoaded") < 0 ||
            sd_bus_message_append(call, "s", overviewEffect) < 0 ||
            sd_bus_call_async(bus_->get(), &overviewSlot_, call, &KWin::overviewRead, this, overviewMicroseconds) < 0)
            overviewSlot_ = nullptr;
        sd_bus_message_unref(call);
        bus_->pumpSoon();
    }

    // A KWin that left the question unanswered (one starting may) is asked again a little later.
    void lookAgainSoon() {
        if (overviewTries_ >= retryLimit) return;
        ++overviewTries_;
        overviewTimer_.expires_after(retryPause * 2);
        overviewTimer_.async_wait([weak = weak_from_this()](const std::error_code& error) {
            if (auto self = weak.lock(); self && !error) self->lookForOverview();
        });
    }

    static int overviewRead(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<KWin*>(userdata);
        self->overviewSlot_ = sd_bus_slot_unref(self->overviewSlot_);
        const char* sender = sd_bus_message_get_sender(reply);
        int loaded = 0;
        const bool yes = !sd_bus_message_is_method_error(reply, nullptr) && sender && self->owner_ == sender &&
                         sd_bus_message_read(reply, "b", &loaded) >= 0 && loaded;
        if (sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NO_REPLY)) self->lookAgainSoon();
        std::string now = yes ? self->owner_ : std::string();
        if (now != self->overview_) {
            self->overview_ = std::move(now);
            self->changedSoon();
        }
        return 0;
    }

    bool overviewActive() {
        sd_bus_message* reply = callKWin(effectsPath, "org.freedesktop.DBus.Properties", "Get", "ss", effectsInterface,
                                         "activeEffects");
        bool active = false;
        char** names = nullptr;
        if (reply && sd_bus_message_enter_container(reply, 'v', "as") >= 0 && sd_bus_message_read_strv(reply, &names) >= 0 &&
            names) {
            for (char** n = names; *n; ++n) active = active || std::string_view(*n) == overviewEffect;
        }
        if (names) {
            for (char** n = names; *n; ++n) std::free(*n);
            std::free(names);
        }
        sd_bus_message_unref(reply);
        return active;
    }

    bool loadWatcher() {
        watcherOwner_ = owner_;
        watcher_ = load(KWinScript::watcher(target_), "windows");
        if (watcher_) retries_ = 0;
        return watcher_.has_value();
    }

    // Loads a one-shot script for the command; its token, none when KWin did not take it.
    std::optional<std::uint64_t> run(KWinScript::Command command) {
        command.token = ++nextToken_;
        const auto text = KWinScript::command(target_, command);
        if (!text) return std::nullopt;
        auto script = load(*text, "command");
        if (!script) return std::nullopt;
        commands_.emplace(command.token, std::move(*script));
        return command.token;
    }

    // KWin's report as it stands now, within the reply limit; false when none came.
    bool freshReport() {
        if (!isTrusted()) return false;
        const auto deadline = Clock::now() + replyLimit;
        const auto token = run({.action = KWinScript::Command::Action::report});
        return token && awaitReport(*token, deadline) && isTrusted();
    }

    bool act(KWinScript::Command::Action action, std::uint64_t window) {
        if (!isTrusted()) return false;
        const auto id = windowNumbers_.id(window);
        if (!id) return false;
        return run({.action = action, .window = *id}).has_value();
    }

    // Handles what arrives until the report with the token is in or the deadline passes.
    bool awaitReport(std::uint64_t token, Clock::time_point deadline) {
        sd_bus* bus = bus_->get();
        while (lastToken_ < token) {
            int r = 0;
            while ((r = sd_bus_process(bus, nullptr)) > 0 && lastToken_ < token) {
            }
            if (r < 0 || owner_.empty()) break;
            if (lastToken_ >= token) break;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            if (sd_bus_wait(bus, static_cast<std::uint64_t>(left.count())) < 0) break;
        }
        bus_->pumpSoon();
        return lastToken_ >= token && isTrusted();
    }

    void changedSoon() {
        asio::post(context_, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                if (self->onChange) self->onChange();
        });
    }

    asio::io_context& context_;
    asio::steady_timer retry_;
    int retries_ = 0;
    std::shared_ptr<BusConnection> bus_;
    std::vector<sd_bus_slot*> slots_;
    std::string note_;
    std::string folder_;
    KWinScript::Target target_;
    std::string owner_;
    std::optional<Script> watcher_;
    std::string watcherOwner_;
    std::map<std::uint64_t, Script> commands_;
    std::optional<KWinScript::Report> report_;
    std::vector<std::uint64_t> numbers_;
    KWinScript::WindowNumbers windowNumbers_;
    std::uint64_t nextToken_ = 0;
    std::uint64_t lastToken_ = 0;
    std::uint64_t serial_ = 0;
    std::unique_ptr<KWinFakeInput> keyboard_;
    std::string overview_;  // the owner whose KWin has the Overview effect loaded
    sd_bus_slot* overviewSlot_ = nullptr;
    asio::steady_timer overviewTimer_;
    int overviewTries_ = 0;
    bool refusalTold_ = false;
};

class KWinWindowSystem final : public WindowSystem {
public:
    explicit KWinWindowSystem(asio::io_context& context) : kwin_(std::make_shared<KWin>(context)) {
        kwin_->onChange = [this] {
            if (onChange) onChange();
        };
        kwin_->onNote = [this](const std::string& text) {
            if (onNote) onNote(text);
        };
        kwin_->start();
    }
    ~KWinWindowSystem() override {
        kwin_->onChange = nullptr;
        kwin_->onNote = nullptr;
        kwin_->stop();
    }

    bool isTrusted() override { return kwin_->isTrusted(); }
    std::vector<DesktopWindow> windows() override { return kwin_->windows(); }
    std::optional<std::uint64_t> activeWindow() override { return kwin_->activeWindow(); }
    bool activate(std::uint64_t window) override { return kwin_->activate(window); }
    bool minimise(std::uint64_t window) override { return kwin_->minimise(window); }
    std::optional<int> currentDesktop() override { return kwin_->currentDesktop(); }
    int desktopCount() override { return kwin_->desktopCount(); }
    bool showDesktop(int desktop) override { return kwin_->showDesktop(desktop); }
    Keys sendKeys(int pid, const KeyChord& chord) override { return kwin_->sendKeys(pid, chord); }
    bool canSendKeys() override { return kwin_->canSendKeys(); }
    bool offersOverview() override { return kwin_->offersOverview(); }
    bool showOverview() override { return kwin_->showOverview(); }
    std::string startNote() override { return kwin_->note(); }

private:
    std::shared_ptr<KWin> kwin_;
};

}  // namespace

std::unique_ptr<WindowSystem> makeKWinWindowSystem(asio::io_context& context) {
    return std::make_unique<KWinWindowSystem>(context);
}

}  // namespace panelwick
