#include "platform/runtime/LockSource.hpp"

#include <asio.hpp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/runtime/BusConnection.hpp"
#include "platform/linux/runtime/BusPump.hpp"

namespace panelwick {

namespace {

constexpr const char* logind = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
constexpr const char* userInterface = "org.freedesktop.login1.User";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* busName = "org.freedesktop.DBus";
constexpr std::uint64_t callTimeoutMicroseconds = 1'000'000;

class LinuxLockSource;

// The state shared with Asio's handlers and sd-bus's callbacks, which may outlive the source
// object by a moment (queued handlers); they reach it weakly.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    explicit Connection(asio::io_context& context) : context_(context) {}

    ~Connection() {
        for (auto* slot : slots_) sd_bus_slot_unref(slot);
        if (pump_) pump_->stop();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }

    LockSource::Reading read() {
        if (!ready()) return noSession();
        if (!session_) {
            // A session that appeared since is picked up here.
            findSession();
            if (!session_) return noSession();
        }
        BusError e1, e2;
        int lockedHint = 0, active = 0;
        int r1 = sd_bus_get_property_trivial(bus_, logind, session_->c_str(), sessionInterface, "LockedHint", e1.get(), 'b', &lockedHint);
        int r2 = sd_bus_get_property_trivial(bus_, logind, session_->c_str(), sessionInterface, "Active", e2.get(), 'b', &active);
        pumpSoon();
        if (r1 < 0 || r2 < 0) return {.state = LockSource::Reading::State::locked};
        return {.state = (lockedHint || !active) ? LockSource::Reading::State::locked : LockSource::Reading::State::unlocked};
    }

    void watch(std::function<void(LockSource::Event)> onEvent) {
        onEvent_ = std::move(onEvent);
        if (!ready()) return;
        match(busName, "/org/freedesktop/DBus", busName, "NameOwnerChanged", &Connection::onNameOwnerChanged);
        match(logind, managerPath, managerInterface, "PrepareForSleep", &Connection::onPrepareForSleep);
        match(logind, managerPath, managerInterface, "SessionNew", &Connection::onSessionNew);
        if (session_) watchSession();
        pumpSoon();
    }

    bool lockScreen() {
        if (!ready() || !session_) return false;
        BusError error;
        BusMessage reply;
        int r = sd_bus_call_method(bus_, logind, session_->c_str(), sessionInterface, "Lock", error.get(), &reply.m, "");
        pumpSoon();
        return r >= 0;
    }

private:
    LockSource::Reading noSession() const {
        return {.state = LockSource::Reading::State::noSession, .detail = why_};
    }

    // Connects once and looks for the session. False when there is no bus at all.
    bool ready() {
        if (tried_) return bus_ != nullptr;
        tried_ = true;
        int r = sd_bus_open_system(&bus_);
        if (r < 0) {
            bus_ = nullptr;
            why_ = std::string("no system bus (") + std::strerror(-r) + ")";
            return false;
        }
        sd_bus_set_method_call_timeout(bus_, callTimeoutMicroseconds);
        pump_ = BusPump::attach(context_, bus_);
        findSession();
        resolveOwner();
        return true;
    }

    void findSession() {
        bool missing = false;
        std::optional<std::string> path = sessionByPID(missing);
        if (!path && !missing) path = sessionByID(missing);
        if (!path && !missing) path = displaySession(missing);
        if (missing) {
            why_ = "logind is not running";
            return;
        }
        if (!path) {
            why_ = "no login session for this process";
            return;
        }
        session_ = std::move(path);
        if (onEvent_) watchSession();
    }

    std::optional<std::string> objectCall(const char* path, const char* interface, const char* member, bool& missing,
                                          const char* types, auto... arguments) {
        BusError error;
        BusMessage reply;
        int r = sd_bus_call_method(bus_, logind, path, interface, member, error.get(), &reply.m, types, arguments...);
        if (r < 0) {
            missing = missing || error.noOwner();
            return std::nullopt;
        }
        const char* object = nullptr;
        if (sd_bus_message_read(reply.m, "o", &object) < 0 || !object) return std::nullopt;
        return std::string(object);
    }

    std::optional<std::string> sessionByPID(bool& missing) {
        // 0 asks logind to take the caller's own process, as it sees it.
        return objectCall(managerPath, managerInterface, "GetSessionByPID", missing, "u", std::uint32_t{0});
    }

    std::optional<std::string> sessionByID(bool& missing) {
        const char* id = std::getenv("XDG_SESSION_ID");
        if (!id || !*id) return std::nullopt;
        return objectCall(managerPath, managerInterface, "GetSession", missing, "s", id);
    }

    std::optional<std::string> displaySession(bool& missing) {
        auto user = objectCall(managerPath, managerInterface, "GetUser", missing, "u", static_cast<std::uint32_t>(::getuid()));
        if (!user) return std::nullopt;
        BusError error;
        BusMessage reply;
        int r = sd_bus_get_property(bus_, logind, user->c_str(), userInterface, "Display", error.get(), &reply.m, "(so)");
        if (r < 0) return std::nullopt;
        const char* id = nullptr;
        const char* path = nullptr;
        if (sd_bus_message_read(reply.m, "(so)", &id, &path) < 0 || !path || !id || !*id) return std::nullopt;
        if (std::strcmp(path, "/") == 0) return std::nullopt;
        return std::string(path);
    }

    void resolveOwner() {
        owner_.clear();
        BusError error;
        BusMessage reply;
        int r = sd_bus_call_method(bus_, busName, "/org/freedesktop/DBus", busName, "GetNameOwner", error.get(), &reply.m, "s", logind);
        const char* name = nullptr;
        if (r >= 0 && sd_bus_message_read(reply.m, "s", &name) >= 0 && name) owner_ = name;
    }

    void watchSession() {
        if (sessionWatched_ || !session_) return;
        sessionWatched_ = true;
        match(logind, session_->c_str(), sessionInterface, "Lock", &Connection::onLock);
        match(logind, session_->c_str(), sessionInterface, "Unlock", &Connection::onUnlock);
        match(logind, session_->c_str(), propertiesInterface, "PropertiesChanged", &Connection::onPropertiesChanged);
    }

    using Handler = void (Connection::*)(sd_bus_message*);

    // Every match goes through here: the sender is checked before the handler sees it.
    struct Match {
        Connection* self;
        Handler handler;
        bool fromBus;
    };

    void match(const char* sender, const char* path, const char* interface, const char* member, Handler handler) {
        matches_.push_back(std::make_unique<Match>(Match{this, handler, std::strcmp(sender, busName) == 0}));
        sd_bus_slot* slot = nullptr;
        if (sd_bus_match_signal(bus_, &slot, sender, path, interface, member, &Connection::dispatch, matches_.back().get()) >= 0)
            slots_.push_back(slot);
    }

    static int dispatch(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* match = static_cast<Match*>(userdata);
        const char* sender = sd_bus_message_get_sender(m);
        // The bus delivers signals addressed to us whoever sent them; only logind's own
        // (or, for name changes, the bus's) count.
        const std::string expected = match->fromBus ? std::string(busName) : match->self->owner_;
        if (!sender || expected.empty() || expected != sender) return 0;
        (match->self->*(match->handler))(m);
        return 0;
    }

    void onLock(sd_bus_message*) { emit(LockSource::Event::locked); }
    void onUnlock(sd_bus_message*) { emit(LockSource::Event::unlocked); }

    void onPrepareForSleep(sd_bus_message* m) {
        int sleeping = 0;
        if (sd_bus_message_read(m, "b", &sleeping) < 0) return;
        emit(sleeping ? LockSource::Event::sleeping : LockSource::Event::awake);
    }

    void onSessionNew(sd_bus_message*) {
        if (session_) return;
        // Looked for outside sd-bus's processing, where blocking calls are at home.
        asio::post(context_, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->session_) return;
            self->findSession();
            if (self->session_ && self->onEvent_) self->onEvent_(LockSource::Event::changed);
        });
    }

    void onNameOwnerChanged(sd_bus_message* m) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || std::strcmp(name, logind) != 0) return;
        owner_ = after ? after : "";
        emit(LockSource::Event::changed);
    }

    void onPropertiesChanged(sd_bus_message* m) {
        const char* interface = nullptr;
        if (sd_bus_message_read(m, "s", &interface) < 0 || !interface || std::strcmp(interface, sessionInterface) != 0) return;
        std::optional<bool> active;
        bool reread = false;
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (sd_bus_message_read(m, "s", &key) < 0 || !key) return;
            if (std::strcmp(key, "Active") == 0) {
                int value = 0;
                if (sd_bus_message_read(m, "v", "b", &value) < 0) return;
                active = value != 0;
            } else {
                if (std::strcmp(key, "LockedHint") == 0) reread = true;
                if (sd_bus_message_skip(m, "v") < 0) return;
            }
            if (sd_bus_message_exit_container(m) < 0) return;
        }
        if (sd_bus_message_exit_container(m) < 0) return;
        if (sd_bus_message_enter_container(m, 'a', "s") >= 0) {
            const char* name = nullptr;
            while (sd_bus_message_read(m, "s", &name) > 0)
                if (name && (std::strcmp(name, "Active") == 0 || std::strcmp(name, "LockedHint") == 0)) reread = true;
            sd_bus_message_exit_container(m);
        }
        if (active) emit(*active ? LockSource::Event::active : LockSource::Event::inactive);
        if (reread) emit(LockSource::Event::changed);
    }

    // Events reach the watcher from the main loop, never from inside sd-bus's processing.
    void emit(LockSource::Event event) {
        asio::post(context_, [weak = weak_from_this(), event] {
            if (auto self = weak.lock())
                if (self->onEvent_) self->onEvent_(event);
        });
    }

    // A blocking call may have read further messages into sd-bus's queue: look at them soon.
    void pumpSoon() {
        if (pump_) pump_->pumpSoon();
    }

    asio::io_context& context_;
    sd_bus* bus_ = nullptr;
    std::shared_ptr<BusPump> pump_;
    bool tried_ = false;
    std::string why_;
    std::optional<std::string> session_;
    bool sessionWatched_ = false;
    std::string owner_;
    std::vector<std::unique_ptr<Match>> matches_;
    std::vector<sd_bus_slot*> slots_;
    std::function<void(LockSource::Event)> onEvent_;
};

class LinuxLockSource final : public LockSource {
public:
    explicit LinuxLockSource(asio::io_context& context) : connection_(std::make_shared<Connection>(context)) {}
    Reading read() override { return connection_->read(); }
    void watch(std::function<void(Event)> onEvent) override { connection_->watch(std::move(onEvent)); }
    bool lockScreen() override { return connection_->lockScreen(); }

private:
    std::shared_ptr<Connection> connection_;
};

}  // namespace

std::unique_ptr<LockSource> makeLinuxLockSource(asio::io_context& context) {
    return std::make_unique<LinuxLockSource>(context);
}

}  // namespace panelwick
