#include "platform/apps/LauncherBadges.hpp"

#include <cstring>
#include <vector>

#include "core/apps/Badge.hpp"
#include "platform/linux/runtime/BusConnection.hpp"

namespace panelwick {

namespace {

class Listener {
public:
    explicit Listener(asio::io_context& context) : bus_(BusConnection::open(context, BusConnection::Kind::session)) {
        sd_bus* bus = bus_->get();
        if (!bus) return;
        sd_bus_slot* slot = nullptr;
        // Docks take these from whichever app sends them; the id in the signal names the app.
        if (sd_bus_match_signal(bus, &slot, nullptr, nullptr, "com.canonical.Unity.LauncherEntry", "Update",
                                &Listener::onUpdate, this) >= 0)
            slots_.push_back(slot);
        if (sd_bus_match_signal(bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameOwnerChanged", &Listener::onOwnerChanged, this) >= 0)
            slots_.push_back(slot);
        bus_->pumpSoon();
    }

    ~Listener() {
        for (auto* slot : slots_) sd_bus_slot_unref(slot);
    }

    std::optional<std::map<std::string, std::string>> badges() const {
        if (!bus_->get()) return std::nullopt;
        std::map<std::string, std::string> out;
        for (const auto& [id, entry] : entries_)
            if (auto text = Badge::launcherEntryText(entry.count, entry.visible)) out.emplace(id, std::move(*text));
        return out;
    }

private:
    struct Entry {
        std::string sender;
        std::int64_t count = 0;
        bool visible = false;
    };

    static int onUpdate(sd_bus_message* m, void* userdata, sd_bus_error*) {
        static_cast<Listener*>(userdata)->update(m);
        return 0;
    }

    static int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || (after && *after)) return 0;
        auto& entries = static_cast<Listener*>(userdata)->entries_;
        std::erase_if(entries, [&](const auto& item) { return item.second.sender == name; });
        return 0;
    }

    void update(sd_bus_message* m) {
        const char* uri = nullptr;
        const char* sender = sd_bus_message_get_sender(m);
        if (sd_bus_message_read(m, "s", &uri) < 0 || !uri || !sender) return;
        auto id = Badge::launcherEntryID(uri);
        if (!id) return;
        std::optional<std::int64_t> count;
        std::optional<bool> visible;
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (sd_bus_message_read(m, "s", &key) < 0 || !key) return;
            char type = 0;
            const char* contents = nullptr;
            if (sd_bus_message_peek_type(m, &type, &contents) < 0 || !contents) return;
            const std::string_view inside = contents;
            if (std::strcmp(key, "count") == 0 && inside == "x") {
                std::int64_t value = 0;
                if (sd_bus_message_read(m, "v", "x", &value) < 0) return;
                count = value;
            } else if (std::strcmp(key, "count") == 0 && inside == "i") {
                std::int32_t value = 0;
                if (sd_bus_message_read(m, "v", "i", &value) < 0) return;
                count = value;
            } else if (std::strcmp(key, "count-visible") == 0 && inside == "b") {
                int value = 0;
                if (sd_bus_message_read(m, "v", "b", &value) < 0) return;
                visible = value != 0;
            } else if (sd_bus_message_skip(m, "v") < 0) {
                return;
            }
            if (sd_bus_message_exit_container(m) < 0) return;
        }
        // An update carries only what changed; the rest stays as the app last said.
        auto& entry = entries_[*id];
        entry.sender = sender;
        if (count) entry.count = *count;
        if (visible) entry.visible = *visible;
    }

    std::shared_ptr<BusConnection> bus_;
    std::vector<sd_bus_slot*> slots_;
    std::map<std::string, Entry> entries_;
};

class LinuxLauncherBadges final : public LauncherBadges {
public:
    explicit LinuxLauncherBadges(asio::io_context& context) : listener_(context) {}
    std::optional<std::map<std::string, std::string>> badges() override { return listener_.badges(); }

private:
    Listener listener_;
};

}  // namespace

std::unique_ptr<LauncherBadges> makeLinuxLauncherBadges(asio::io_context& context) {
    return std::make_unique<LinuxLauncherBadges>(context);
}

}  // namespace panelwick
