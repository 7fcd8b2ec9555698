#include "platform/media/MediaSource.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <systemd/sd-bus.h>

#include "core/media/Artwork.hpp"
#include "core/media/Mpris.hpp"
#include "platform/common/Files.hpp"
#include "platform/linux/runtime/BusConnection.hpp"
#include "platform/linux/runtime/BusPump.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

namespace {

constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* playerPath = "/org/mpris/MediaPlayer2";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// Properties whose changes alone are not worth a new reading.
constexpr std::string_view quietProperties[] = {"Position", "Volume"};
// One read or command, every call in it included; then it ends as failed.
constexpr std::chrono::milliseconds readLimit{3000};
constexpr std::chrono::milliseconds callLimit{2000};

// ---- Reading variants as players send them (types vary from player to player)

// The variant's contents type; the caller is before the variant.
std::string variantType(sd_bus_message* m) {
    const char* contents = nullptr;
    char type = 0;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return {};
    return contents;
}

std::optional<std::string> readText(sd_bus_message* m) {
    const std::string type = variantType(m);
    if (type != "s" && type != "o") {
        sd_bus_message_skip(m, "v");
        return std::nullopt;
    }
    const char* value = nullptr;
    if (sd_bus_message_read(m, "v", type.c_str(), &value) < 0 || !value) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> readTexts(sd_bus_message* m) {
    const std::string type = variantType(m);
    std::vector<std::string> out;
    if (type == "s") {
        if (auto one = readText(m)) out.push_back(*one);
        return out;
    }
    if (type != "as" || sd_bus_message_enter_container(m, 'v', "as") < 0) {
        sd_bus_message_skip(m, "v");
        return out;
    }
    if (sd_bus_message_enter_container(m, 'a', "s") >= 0) {
        const char* value = nullptr;
        while (sd_bus_message_read(m, "s", &value) > 0)
            if (value) out.emplace_back(value);
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return out;
}

std::optional<double> readNumber(sd_bus_message* m) {
    const std::string type = variantType(m);
    if (type.size() != 1 || std::strchr("xtiud", type[0]) == nullptr) {
        sd_bus_message_skip(m, "v");
        return std::nullopt;
    }
    union {
        std::int64_t x;
        std::uint64_t t;
        std::int32_t i;
        std::uint32_t u;
        double d;
    } v{};
    if (sd_bus_message_read(m, "v", type.c_str(), &v) < 0) return std::nullopt;
    switch (type[0]) {
        case 'x': return static_cast<double>(v.x);
        case 't': return static_cast<double>(v.t);
        case 'i': return v.i;
        case 'u': return v.u;
        default: return v.d;
    }
}

std::optional<std::int64_t> readWhole(sd_bus_message* m) {
    auto n = readNumber(m);
    if (!n || !(*n > -9.2e18 && *n < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(*n);
}

// Calls `each(key)` for every entry of an a{sv} the message is before; `each` reads or
// skips the variant. False when the message is malformed.
template <class Each>
bool readDictionary(sd_bus_message* m, Each each) {
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
    for (;;) {
        const int r = sd_bus_message_enter_container(m, 'e', "sv");
        if (r < 0) return false;
        if (r == 0) break;
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0 || !key) return false;
        // A handler that read nothing leaves the variant to be skipped here.
        char type = 0;
        const std::string name = key;
        if (!each(name) && sd_bus_message_peek_type(m, &type, nullptr) > 0 && type == 'v')
            if (sd_bus_message_skip(m, "v") < 0) return false;
        if (sd_bus_message_exit_container(m) < 0) return false;
    }
    return sd_bus_message_exit_container(m) >= 0;
}

void readMetadata(sd_bus_message* m, mpris::Reading& r) {
    if (variantType(m) != "a{sv}" || sd_bus_message_enter_container(m, 'v', "a{sv}") < 0) {
        sd_bus_message_skip(m, "v");
        return;
    }
    readDictionary(m, [&](const std::string& key) {
        r.hasTrack = true;
        if (key == "xesam:title") r.title = readText(m);
        else if (key == "xesam:album") r.album = readText(m);
        else if (key == "xesam:artist") r.artists = readTexts(m);
        else if (key == "mpris:artUrl") r.artUrl = readText(m);
        else if (key == "mpris:length") r.length = readWhole(m);
        else return false;
        return true;
    });
    sd_bus_message_exit_container(m);
}

// The Player interface's properties from a GetAll answer the message is before.
bool readPlayerProperties(sd_bus_message* m, mpris::Reading& r) {
    return readDictionary(m, [&](const std::string& key) {
        if (key == "PlaybackStatus") r.status = readText(m).value_or("");
        else if (key == "Rate") r.rate = readNumber(m);
        else if (key == "Position") r.position = readWhole(m);
        else if (key == "Metadata") readMetadata(m, r);
        else return false;
        return true;
    });
}

using Clock = std::chrono::steady_clock;

// ---- The connection for reads and commands: used only from the music player's queue

class Reader {
public:
    ~Reader() { close(); }

    std::optional<mpris::Reading> read(const std::string& name) {
        const auto deadline = Clock::now() + readLimit;
        if (!ready()) return std::nullopt;
        mpris::Reading r;
        std::string owner;
        if (!readPlayer(name, r, owner, deadline)) return std::nullopt;
        if (!readIdentity(name, owner, r, deadline)) return std::nullopt;
        return r;
    }

    std::optional<std::string> artwork(const std::string& name, std::size_t maxBytes) {
        const auto deadline = Clock::now() + readLimit;
        if (!ready()) return std::nullopt;
        mpris::Reading r;
        std::string owner;
        if (!readPlayer(name, r, owner, deadline) || !r.artUrl) return std::nullopt;
        auto reference = artwork::reference(*r.artUrl);
        if (!reference) return std::nullopt;
        if (auto* data = std::get_if<artwork::Inline>(&*reference)) {
            if (data->bytes.size() > maxBytes) return std::nullopt;
            return std::move(data->bytes);
        }
        // The address is the player's word: only a regular file, never a device or a pipe, and
        // no link on the way to it.
        const auto& path = std::get<artwork::File>(*reference).path;
        auto file = files::readFileWithoutLinks(path, {.limit = maxBytes, .regularOnly = true});
        if (!file.ok()) return std::nullopt;
        return std::move(file.data);
    }

    bool send(const std::string& name, MediaCommand command) {
        const auto deadline = Clock::now() + readLimit;
        if (!mpris::isPlayerName(name) || !ready()) return false;
        const char* method = command == MediaCommand::playPause ? "PlayPause" : command == MediaCommand::next ? "Next" : "Previous";
        BusMessage call, reply;
        BusError error;
        if (sd_bus_message_new_method_call(bus_, &call.m, name.c_str(), playerPath, playerInterface, method) < 0) return false;
        return callWithin(call.m, deadline, error, reply) >= 0;
    }

private:
    // Connected, with whatever came unasked taken in. False without a bus.
    bool ready() {
        if (bus_ && !drain()) close();
        if (!bus_ && !open()) return false;
        return true;
    }

    bool open() {
        if (sd_bus_open_user(&bus_) < 0) {
            bus_ = nullptr;
            return false;
        }
        sd_bus_set_method_call_timeout(bus_, std::chrono::duration_cast<std::chrono::microseconds>(callLimit).count());
        return true;
    }

    void close() {
        if (bus_) sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        identities_.clear();
    }

    // False when the connection is gone.
    bool drain() {
        for (;;) {
            const int r = sd_bus_process(bus_, nullptr);
            if (r < 0) return false;
            if (r == 0) return true;
        }
    }

    int callWithin(sd_bus_message* call, Clock::time_point deadline, BusError& error, BusMessage& reply) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return -ETIMEDOUT;
        const auto limit = std::min<std::chrono::microseconds>(left, callLimit);
        return sd_bus_call(bus_, call, static_cast<std::uint64_t>(limit.count()), error.get(), &reply.m);
    }

    // The player's state and track; `owner` becomes the unique name that answered.
    bool readPlayer(const std::string& name, mpris::Reading& r, std::string& owner, Clock::time_point deadline) {
        if (!mpris::isPlayerName(name)) return false;
        BusMessage call, reply;
        BusError error;
        if (sd_bus_message_new_method_call(bus_, &call.m, name.c_str(), playerPath, propertiesInterface, "GetAll") < 0 ||
            sd_bus_message_append(call.m, "s", playerInterface) < 0 || callWithin(call.m, deadline, error, reply) < 0)
            return false;
        const bool sound = readPlayerProperties(reply.m, r);
        if (const char* sender = sd_bus_message_get_sender(reply.m)) owner = sender;
        return sound;
    }

    // Identity and desktop entry: asked once per player process.
    bool readIdentity(const std::string& name, const std::string& owner, mpris::Reading& r, Clock::time_point deadline) {
        if (auto known = identities_.find(owner); !owner.empty() && known != identities_.end()) {
            r.identity = known->second.first;
            r.desktopEntry = known->second.second;
            return true;
        }
        BusMessage call, reply;
        BusError error;
        if (sd_bus_message_new_method_call(bus_, &call.m, name.c_str(), playerPath, propertiesInterface, "GetAll") < 0 ||
            sd_bus_message_append(call.m, "s", rootInterface) < 0 || callWithin(call.m, deadline, error, reply) < 0)
            return false;
        const bool sound = readDictionary(reply.m, [&](const std::string& key) {
            if (key == "Identity") r.identity = readText(reply.m);
            else if (key == "DesktopEntry") r.desktopEntry = readText(reply.m);
            else return false;
            return true;
        });
        if (!sound) return false;
        // Unique names are never reused, so old entries only take room.
        if (identities_.size() >= maxIdentities) identities_.clear();
        if (!owner.empty()) identities_[owner] = {r.identity, r.desktopEntry};
        return true;
    }

    static constexpr std::size_t maxIdentities = 32;
    sd_bus* bus_ = nullptr;
    // By owner: the Identity and DesktopEntry a player process gave.
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> identities_;
};

// ---- The players and their signals: followed on the main thread

class Watcher : public std::enable_shared_from_this<Watcher> {
public:
    explicit Watcher(asio::io_context& context) : context_(context), quietTimer_(context) {}

    ~Watcher() { stop(); }

    void follow(std::function<void()> changed) {
        changed_ = std::move(changed);
        if (changed_) start();
        else stop();
    }
    bool has(std::string_view name) const { return players_.has(name); }
    std::optional<std::string> current() const { return players_.current(); }

private:
    // A player that has announced nothing: asked again and again, every 2 s once it was seen
    // to change without a word, less and less often while nothing changes.
    struct Quiet {
        std::optional<mpris::Reading> last{};  // its last answer, without the position
        std::chrono::milliseconds every = mpris::pollInterval;
        bool silent = false;
        Clock::time_point due{};
    };
    static constexpr std::chrono::milliseconds longestWait = mpris::pollInterval * 16;

    // Nothing here waits: the matches and the questions go out, their answers come to the loop.
    // The bus takes the matches before the listing, so no player slips between the two.
    void start() {
        if (tried_) return;
        tried_ = true;
        if (sd_bus_open_user(&bus_) < 0) {
            bus_ = nullptr;
            return;
        }
        pump_ = BusPump::attach(context_, bus_);
        const std::string owners = std::string("type='signal',sender='") + busName + "',path='" + busPath +
                                   "',interface='" + busName + "',member='NameOwnerChanged',arg0namespace='" +
                                   std::string(mpris::namePrefix.substr(0, mpris::namePrefix.size() - 1)) + "'";
        const std::string changes = std::string("type='signal',path='") + playerPath + "',interface='" +
                                    propertiesInterface + "',member='PropertiesChanged',arg0='" + playerInterface + "'";
        const std::string seeks =
            std::string("type='signal',path='") + playerPath + "',interface='" + playerInterface + "',member='Seeked'";
        // A match the bus refused leaves those changes to the slow asking.
        sd_bus_add_match_async(bus_, nullptr, owners.c_str(), &Watcher::onOwner, nullptr, this);
        sd_bus_add_match_async(bus_, nullptr, changes.c_str(), &Watcher::onChange, nullptr, this);
        sd_bus_add_match_async(bus_, nullptr, seeks.c_str(), &Watcher::onSeek, nullptr, this);
        sd_bus_call_method_async(bus_, nullptr, busName, busPath, busName, "ListNames", &Watcher::onNames, this, "");
        pump_->pumpSoon();
    }

    // Nothing more is heard; the players are forgotten until the next start.
    void stop() {
        quietTimer_.cancel();
        if (pump_) pump_->stop();
        pump_.reset();
        if (bus_) sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        players_ = {};
        quiet_.clear();
        tried_ = false;
    }

    // Once per pass over the bus, however many signals it held.
    void tell() {
        if (told_ || !changed_) return;
        told_ = true;
        asio::post(context_, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            self->told_ = false;
            if (self->changed_) self->changed_();
        });
    }

    // A player appeared: what it does now is asked, and it counts as quiet until it speaks.
    void appeared(const std::string& name) {
        quiet_[name] = Quiet{.due = dueIn(mpris::pollInterval)};
        ask(name);
        waitForQuiet();
    }

    void spoke(const char* owner) {
        std::erase_if(quiet_, [&](const auto& each) { return players_.ownerOf(each.first) == owner; });
    }

    // The last point of the timer grid within `wait` (of a second or more) from now, so that
    // an ask shares the heartbeat's wake-up and comes no later than asked.
    static Clock::time_point dueIn(std::chrono::milliseconds wait) {
        return onTimerGrid(Clock::now() + wait - std::chrono::seconds(1) + Clock::duration(1));
    }

    // The timer waits for the quiet player due first; none without quiet players.
    void waitForQuiet() {
        if (quiet_.empty() || !bus_) {
            quietTimer_.cancel();
            return;
        }
        auto first = quiet_.begin()->second.due;
        for (const auto& [name, q] : quiet_) first = std::min(first, q.due);
        quietTimer_.expires_at(first);
        quietTimer_.async_wait([weak = weak_from_this()](const std::error_code& error) {
            auto self = weak.lock();
            if (!self || error || !self->bus_) return;
            const auto now = Clock::now();
            for (auto& [name, q] : self->quiet_) {
                if (q.due > now) continue;
                q.due = dueIn(q.every);
                self->ask(name);
            }
            self->waitForQuiet();
        });
    }

    static bool fromBus(sd_bus_message* m) {
        const char* sender = sd_bus_message_get_sender(m);
        return sender && std::strcmp(sender, busName) == 0;
    }

    static int onOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Watcher*>(userdata);
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (!fromBus(m) || sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name) return 0;
        if (!mpris::isPlayerName(name)) return 0;
        self->players_.owner(name, after ? after : "");
        if (after && *after) {
            self->appeared(name);
        } else {
            self->quiet_.erase(name);
            self->waitForQuiet();
        }
        self->tell();
        return 0;
    }

    static int onChange(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Watcher*>(userdata);
        const char* sender = sd_bus_message_get_sender(m);
        const char* interface = nullptr;
        if (!sender || sd_bus_message_read(m, "s", &interface) < 0 || !interface ||
            std::strcmp(interface, playerInterface) != 0)
            return 0;
        bool worth = false;
        readDictionary(m, [&](const std::string& key) {
            if (std::find(std::begin(quietProperties), std::end(quietProperties), key) == std::end(quietProperties))
                worth = true;
            if (key != "PlaybackStatus") return false;
            if (auto status = readText(m)) self->players_.status(sender, *status);
            return true;
        });
        // Properties said to have changed without their values are worth a reading too.
        if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
            const char* each = nullptr;
            while (!worth && sd_bus_message_read(m, "s", &each) > 0) worth = true;
        }
        self->spoke(sender);
        if (worth) self->tell();
        return 0;
    }

    static int onSeek(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Watcher*>(userdata);
        const char* sender = sd_bus_message_get_sender(m);
        if (!sender) return 0;
        self->spoke(sender);
        self->tell();
        return 0;
    }

    static int onNames(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Watcher*>(userdata);
        if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_enter_container(m, 'a', "s") < 0) return 0;
        const char* name = nullptr;
        while (sd_bus_message_read(m, "s", &name) > 0)
            if (name && mpris::isPlayerName(name)) self->call(name, busName, busPath, busName, "GetNameOwner",
                                                              &Watcher::onOwnerAnswer, "s", name);
        return 0;
    }

    // One question whose answer needs to know which player it was about.
    struct Ask {
        Watcher* self;
        std::string name;
    };

    template <class... Arguments>
    void call(const std::string& name, const char* destination, const char* path, const char* interface,
              const char* member, sd_bus_message_handler_t handler, const char* types, Arguments... arguments) {
        auto ask = std::make_unique<Ask>(Ask{this, name});
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_method_async(bus_, &slot, destination, path, interface, member, handler, ask.get(), types,
                                     arguments...) < 0)
            return;
        // The bus keeps the call; the ask goes with it, answered or not.
        sd_bus_slot_set_destroy_callback(slot, [](void* userdata) { delete static_cast<Ask*>(userdata); });
        ask.release();
        sd_bus_slot_set_floating(slot, 1);
        sd_bus_slot_unref(slot);
        if (pump_) pump_->pumpSoon();
    }

    static int onOwnerAnswer(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* ask = static_cast<Ask*>(userdata);
        auto* self = ask->self;
        const char* owner = nullptr;
        if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &owner) < 0 || !owner) return 0;
        // A change of owner seen since is newer than this answer.
        if (!self->players_.ownerOf(ask->name).empty()) return 0;
        self->players_.owner(ask->name, owner);
        self->appeared(ask->name);
        self->tell();
        return 0;
    }

    // What the player does and plays.
    void ask(const std::string& name) {
        call(name, name.c_str(), playerPath, propertiesInterface, "GetAll", &Watcher::onAnswer, "s", playerInterface);
    }

    static int onAnswer(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* ask = static_cast<Ask*>(userdata);
        auto* self = ask->self;
        const char* sender = sd_bus_message_get_sender(m);
        mpris::Reading r;
        if (!sender || sd_bus_message_is_method_error(m, nullptr) || !readPlayerProperties(m, r)) return 0;
        const auto before = self->players_.current();
        self->players_.status(sender, r.status.empty() ? "Stopped" : r.status);
        bool changed = self->players_.current() != before;
        if (auto q = self->quiet_.find(ask->name); q != self->quiet_.end()) {
            Quiet& quiet = q->second;
            r.position.reset();  // it runs on by itself
            if (quiet.last && *quiet.last != r) {
                quiet.silent = true;
                quiet.every = mpris::pollInterval;
                changed = true;
            } else if (quiet.last && !quiet.silent) {
                quiet.every = std::min(quiet.every * 2, longestWait);
            }
            quiet.last = std::move(r);
        }
        if (changed) self->tell();
        return 0;
    }

    asio::io_context& context_;
    asio::steady_timer quietTimer_;
    sd_bus* bus_ = nullptr;
    std::shared_ptr<BusPump> pump_;
    std::function<void()> changed_;
    mpris::Players players_;
    std::map<std::string, Quiet> quiet_;  // by name
    bool tried_ = false;
    bool told_ = false;
};

class LinuxMediaSource final : public MediaSource {
public:
    explicit LinuxMediaSource(asio::io_context& context) : watcher_(std::make_shared<Watcher>(context)) {}
    void follow(std::function<void()> changed) override { watcher_->follow(std::move(changed)); }
    bool spotifyRunning() override { return watcher_->has(mpris::spotifyName); }
    std::optional<std::string> currentPlayer() override { return watcher_->current(); }
    std::optional<mpris::Reading> read(const std::string& name) override { return reader_.read(name); }
    std::optional<std::string> artwork(const std::string& name, std::size_t maxBytes) override {
        return reader_.artwork(name, maxBytes);
    }
    bool send(const std::string& name, MediaCommand command) override { return reader_.send(name, command); }

private:
    std::shared_ptr<Watcher> watcher_;
    Reader reader_;
};

}  // namespace

std::unique_ptr<MediaSource> makeLinuxMediaSource(asio::io_context& context) {
    return std::make_unique<LinuxMediaSource>(context);
}

}  // namespace panelwick
