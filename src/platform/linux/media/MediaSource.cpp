#include "platform/media/MediaSource.hpp"

#include <chrono>
#include <cstring>
#include <map>
#include <systemd/sd-bus.h>

#include "core/media/Artwork.hpp"
#include "core/media/Mpris.hpp"
#include "platform/common/Files.hpp"
#include "platform/linux/runtime/BusPump.hpp"

namespace panelwick {

namespace {

constexpr const char* busName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* playerPath = "/org/mpris/MediaPlayer2";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// One read or command, every call in it included; then it ends as failed.
constexpr std::chrono::milliseconds readLimit{3000};
constexpr std::chrono::milliseconds callLimit{2000};

struct Error {
    sd_bus_error error{};
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() { sd_bus_error_free(&error); }
    sd_bus_error* operator&() { return &error; }
};

struct Message {
    sd_bus_message* m = nullptr;
    Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message() { sd_bus_message_unref(m); }
};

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

using Clock = std::chrono::steady_clock;

// ---- The connection for reads and commands: used only from the music player's queue

class Reader {
public:
    ~Reader() { close(); }

    std::string spotifyStatus() {
        const auto deadline = Clock::now() + readLimit;
        if (!ready(deadline)) return {};
        mpris::Reading r;
        if (!readPlayer(std::string(mpris::spotifyName), r, deadline)) return {};
        return mpris::spotifyLines(r);
    }

    std::string systemStatus() {
        const auto deadline = Clock::now() + readLimit;
        if (!ready(deadline)) return {};
        auto name = players_.current();
        if (!name) return {};
        mpris::Reading r;
        if (!readPlayer(*name, r, deadline)) return {};
        if (!readIdentity(*name, r, deadline)) return {};
        return mpris::systemLines(r);
    }

    std::optional<std::string> systemArtwork(std::size_t maxBytes) {
        const auto deadline = Clock::now() + readLimit;
        if (!ready(deadline)) return std::nullopt;
        auto name = players_.current();
        if (!name) return std::nullopt;
        mpris::Reading r;
        if (!readPlayer(*name, r, deadline) || !r.artUrl) return std::nullopt;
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

    bool send(MediaSource::Player player, MediaCommand command) {
        const auto deadline = Clock::now() + readLimit;
        if (!ready(deadline)) return false;
        std::optional<std::string> name =
            player == MediaSource::Player::spotify ? std::optional(std::string(mpris::spotifyName)) : players_.current();
        if (!name) return false;
        const char* method = command == MediaCommand::playPause ? "PlayPause" : command == MediaCommand::next ? "Next" : "Previous";
        Message call, reply;
        Error error;
        if (sd_bus_message_new_method_call(bus_, &call.m, name->c_str(), playerPath, playerInterface, method) < 0) return false;
        return callWithin(call.m, deadline, error, reply) >= 0;
    }

private:
    // Connected, the signals so far taken in, the players known. False without a bus.
    bool ready(Clock::time_point deadline) {
        if (bus_ && !drain()) close();
        if (!bus_ && !open(deadline)) return false;
        for (const auto& name : players_.unread()) {
            Message call, reply;
            Error error;
            if (sd_bus_message_new_method_call(bus_, &call.m, name.c_str(), playerPath, propertiesInterface, "Get") < 0 ||
                sd_bus_message_append(call.m, "ss", playerInterface, "PlaybackStatus") < 0)
                continue;
            const std::string owner = players_.ownerOf(name);
            if (callWithin(call.m, deadline, error, reply) < 0) {
                // A player that does not answer counts as stopped, not as unknown forever.
                players_.status(owner, "Stopped");
                continue;
            }
            const char* status = nullptr;
            if (sd_bus_message_read(reply.m, "v", "s", &status) >= 0 && status) players_.status(owner, status);
            else players_.status(owner, "Stopped");
        }
        return true;
    }

    bool open(Clock::time_point deadline) {
        if (sd_bus_open_user(&bus_) < 0) {
            bus_ = nullptr;
            return false;
        }
        sd_bus_set_method_call_timeout(bus_, std::chrono::duration_cast<std::chrono::microseconds>(callLimit).count());
        // Only the bus itself may say who owns a name; only players' own signals tell their state.
        const std::string owners = std::string("type='signal',sender='") + busName + "',path='" + busPath +
                                   "',interface='" + busName + "',member='NameOwnerChanged',arg0namespace='" +
                                   std::string(mpris::namePrefix.substr(0, mpris::namePrefix.size() - 1)) + "'";
        const std::string changes = std::string("type='signal',path='") + playerPath + "',interface='" +
                                    propertiesInterface + "',member='PropertiesChanged',arg0='" + playerInterface + "'";
        if (sd_bus_add_match(bus_, nullptr, owners.c_str(), &Reader::onOwner, this) < 0 ||
            sd_bus_add_match(bus_, nullptr, changes.c_str(), &Reader::onChange, this) < 0) {
            close();
            return false;
        }
        Message call, reply;
        Error error;
        if (sd_bus_message_new_method_call(bus_, &call.m, busName, busPath, busName, "ListNames") < 0 ||
            callWithin(call.m, deadline, error, reply) < 0) {
            close();
            return false;
        }
        std::vector<std::string> names;
        if (sd_bus_message_enter_container(reply.m, 'a', "s") >= 0) {
            const char* name = nullptr;
            while (sd_bus_message_read(reply.m, "s", &name) > 0)
                if (name && mpris::isPlayerName(name)) names.emplace_back(name);
        }
        for (const auto& name : names) {
            Message ask, answer;
            Error failed;
            const char* owner = nullptr;
            if (sd_bus_message_new_method_call(bus_, &ask.m, busName, busPath, busName, "GetNameOwner") < 0 ||
                sd_bus_message_append(ask.m, "s", name.c_str()) < 0 || callWithin(ask.m, deadline, failed, answer) < 0 ||
                sd_bus_message_read(answer.m, "s", &owner) < 0 || !owner)
                continue;
            players_.owner(name, owner);
        }
        return true;
    }

    void close() {
        if (bus_) sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
        players_ = {};
        identities_.clear();
    }

    // Takes in every signal that came since the last read. False when the connection is gone.
    bool drain() {
        for (;;) {
            const int r = sd_bus_process(bus_, nullptr);
            if (r < 0) return false;
            if (r == 0) return true;
        }
    }

    int callWithin(sd_bus_message* call, Clock::time_point deadline, Error& error, Message& reply) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return -ETIMEDOUT;
        const auto limit = std::min<std::chrono::microseconds>(left, callLimit);
        return sd_bus_call(bus_, call, static_cast<std::uint64_t>(limit.count()), &error, &reply.m);
    }

    bool readPlayer(const std::string& name, mpris::Reading& r, Clock::time_point deadline) {
        Message call, reply;
        Error error;
        if (sd_bus_message_new_method_call(bus_, &call.m, name.c_str(), playerPath, propertiesInterface, "GetAll") < 0 ||
            sd_bus_message_append(call.m, "s", playerInterface) < 0 || callWithin(call.m, deadline, error, reply) < 0)
            return false;
        const bool sound = readDictionary(reply.m, [&](const std::string& key) {
            if (key == "PlaybackStatus") r.status = readText(reply.m).value_or("");
            else if (key == "Rate") r.rate = readNumber(reply.m);
            else if (key == "Position") r.position = readWhole(reply.m);
            else if (key == "Metadata") readMetadata(reply.m, r);
            else return false;
            return true;
        });
        if (!sound) return false;
        // What the answer says counts as much as a signal would have.
        if (const char* sender = sd_bus_message_get_sender(reply.m); sender && !r.status.empty())
            players_.status(sender, r.status);
        return true;
    }

    // Identity and desktop entry: asked once per player process.
    bool readIdentity(const std::string& name, mpris::Reading& r, Clock::time_point deadline) {
        const std::string owner = players_.ownerOf(name);
        if (auto known = identities_.find(owner); known != identities_.end()) {
            r.identity = known->second.first;
            r.desktopEntry = known->second.second;
            return true;
        }
        Message call, reply;
        Error error;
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
        if (!owner.empty()) identities_[owner] = {r.identity, r.desktopEntry};
        return true;
    }

    static int onOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Reader*>(userdata);
        const char* sender = sd_bus_message_get_sender(m);
        if (!sender || std::strcmp(sender, busName) != 0) return 0;
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name) return 0;
        if (before && *before) self->identities_.erase(before);
        self->players_.owner(name, after ? after : "");
        return 0;
    }

    static int onChange(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Reader*>(userdata);
        const char* sender = sd_bus_message_get_sender(m);
        const char* interface = nullptr;
        if (!sender || sd_bus_message_read(m, "s", &interface) < 0 || !interface ||
            std::strcmp(interface, playerInterface) != 0)
            return 0;
        readDictionary(m, [&](const std::string& key) {
            if (key != "PlaybackStatus") return false;
            if (auto status = readText(m)) self->players_.status(sender, *status);
            return true;
        });
        return 0;
    }

    sd_bus* bus_ = nullptr;
    mpris::Players players_;
    // By owner: the Identity and DesktopEntry a player process gave.
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> identities_;
};

// ---- Whether the music app is on the bus: followed on the main thread

class Presence : public std::enable_shared_from_this<Presence> {
public:
    explicit Presence(asio::io_context& context) : context_(context) {}

    ~Presence() {
        if (pump_) pump_->stop();
        for (auto* slot : slots_) sd_bus_slot_unref(slot);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }

    bool running() {
        if (!tried_) start();
        return running_;
    }

private:
    // Nothing here waits: the match and the question go out, their answers come to the loop.
    void start() {
        tried_ = true;
        if (sd_bus_open_user(&bus_) < 0) {
            bus_ = nullptr;
            return;
        }
        pump_ = BusPump::attach(context_, bus_);
        const std::string rule = std::string("type='signal',sender='") + busName + "',path='" + busPath +
                                 "',interface='" + busName + "',member='NameOwnerChanged',arg0='" +
                                 std::string(mpris::spotifyName) + "'";
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_match_async(bus_, &slot, rule.c_str(), &Presence::onOwner, nullptr, this) >= 0) slots_.push_back(slot);
        slot = nullptr;
        if (sd_bus_call_method_async(bus_, &slot, busName, busPath, busName, "NameHasOwner", &Presence::onAnswer, this, "s",
                                     std::string(mpris::spotifyName).c_str()) >= 0)
            slots_.push_back(slot);
        pump_->pumpSoon();
    }

    static int onOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Presence*>(userdata);
        const char* sender = sd_bus_message_get_sender(m);
        if (!sender || std::strcmp(sender, busName) != 0) return 0;
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || mpris::spotifyName != name) return 0;
        self->running_ = after && *after;
        self->answered_ = true;
        return 0;
    }

    static int onAnswer(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Presence*>(userdata);
        int has = 0;
        // A change already seen is newer than this answer.
        if (!self->answered_ && !sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "b", &has) >= 0)
            self->running_ = has != 0;
        return 0;
    }

    asio::io_context& context_;
    sd_bus* bus_ = nullptr;
    std::shared_ptr<BusPump> pump_;
    std::vector<sd_bus_slot*> slots_;
    bool tried_ = false;
    bool running_ = false;
    bool answered_ = false;
};

class LinuxMediaSource final : public MediaSource {
public:
    explicit LinuxMediaSource(asio::io_context& context) : presence_(std::make_shared<Presence>(context)) {}
    bool spotifyRunning() override { return presence_->running(); }
    std::string spotifyStatus() override { return reader_.spotifyStatus(); }
    std::string systemStatus() override { return reader_.systemStatus(); }
    std::optional<std::string> systemArtwork(std::size_t maxBytes) override { return reader_.systemArtwork(maxBytes); }
    bool send(Player player, MediaCommand command) override { return reader_.send(player, command); }

private:
    std::shared_ptr<Presence> presence_;
    Reader reader_;
};

}  // namespace

std::unique_ptr<MediaSource> makeLinuxMediaSource(asio::io_context& context) {
    return std::make_unique<LinuxMediaSource>(context);
}

}  // namespace panelwick
