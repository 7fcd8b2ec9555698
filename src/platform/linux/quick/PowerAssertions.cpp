/*
 * Keeps the session from going idle while an assertion is held. It asks the screen saver on the
 * session bus first, and logind on the system bus only when that service turns out to be missing.
 * Either result is stored in one map under an id made here, and release looks that id up to undo
 * it. The D-Bus calls block, so each is followed by pumpSoon, which handles other messages that
 * arrived during the wait.
 */
#include "platform/quick/PowerAssertions.hpp"

#include <fcntl.h>
#include <map>

#include "platform/common/Fd.hpp"
#include "platform/linux/runtime/BusConnection.hpp"

namespace panelwick {

namespace {

constexpr const char* applicationName = "Quillaby";

class LinuxPowerAssertions final : public PowerAssertions {
public:
    explicit LinuxPowerAssertions(asio::io_context& context)
        : context_(context), session_(BusConnection::open(context, BusConnection::Kind::session)) {}

    std::optional<std::uint32_t> create(const std::string& name) override {
        bool missing = true;
        if (auto cookie = screenSaver(name, missing)) return keep(Held{.cookie = *cookie});
        // A screen saver that is there but refuses, or does not answer in time, ends the attempt:
        // logind stands in only for an absent service.
        if (!missing) return std::nullopt;
        if (auto fd = logind(name)) return keep(Held{.inhibitor = std::move(*fd)});
        return std::nullopt;
    }

    void release(std::uint32_t id) override {
        auto it = held_.find(id);
        // An unknown id, or one already released, does nothing.
        if (it == held_.end()) return;
        if (it->second.cookie && session_->get()) {
            BusError error;
            sd_bus_message* reply = nullptr;
            sd_bus_call_method(session_->get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "UnInhibit", error.get(), &reply, "u", *it->second.cookie);
            // After a failed call the reply is still null, which the unref accepts. The entry is
            // dropped below whether or not the call worked.
            sd_bus_message_unref(reply);
            session_->pumpSoon();
        }
        // A logind inhibitor ends when its descriptor closes.
        held_.erase(it);
    }

private:
    // One of the two is set: the cookie for the screen saver, the descriptor for logind.
    struct Held {
        std::optional<std::uint32_t> cookie{};
        Fd inhibitor{};
    };

    std::uint32_t keep(Held held) {
        const std::uint32_t id = next_++;
        // Ids run from 1 to 4294967295 and then start at 1 again, so 0 is not handed out.
        if (next_ == 0) next_ = 1;
        held_[id] = std::move(held);
        return id;
    }

    std::optional<std::uint32_t> screenSaver(const std::string& name, bool& missing) {
        // Stays true when there is no session bus, so create goes on to logind.
        missing = true;
        if (!session_->get()) return std::nullopt;
        BusError error;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(session_->get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                         "org.freedesktop.ScreenSaver", "Inhibit", error.get(), &reply, "ss",
                                         applicationName, name.c_str());
        session_->pumpSoon();
        std::optional<std::uint32_t> cookie;
        if (r >= 0) {
            std::uint32_t value = 0;
            if (sd_bus_message_read(reply, "u", &value) >= 0) cookie = value;
            // The service answered, so it is not missing, even if no cookie could be read from the
            // reply.
            missing = false;
        } else {
            missing = error.noService();
        }
        sd_bus_message_unref(reply);
        return cookie;
    }

    std::optional<Fd> logind(const std::string& name) {
        // Opened on first need and then kept. A system bus that could not be reached leaves an
        // object whose get() is null, so later calls do not try to connect again.
        if (!system_) system_ = BusConnection::open(context_, BusConnection::Kind::system);
        if (!system_->get()) return std::nullopt;
        BusError error;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(system_->get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "Inhibit", error.get(), &reply, "ssss",
                                         "idle", applicationName, name.c_str(), "block");
        system_->pumpSoon();
        std::optional<Fd> out;
        int fd = -1;
        // The message owns the descriptor it carries; ours is a copy.
        if (r >= 0 && sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) {
            // Copied before the unref below, which closes the message's own descriptor. The copy
            // is numbered 3 or higher, clear of the standard streams, and is not passed on to
            // programs started with exec.
            Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
            if (copy.get() >= 0) out = std::move(copy);
        }
        sd_bus_message_unref(reply);
        return out;
    }

    asio::io_context& context_;
    std::shared_ptr<BusConnection> session_;
    std::shared_ptr<BusConnection> system_;
    std::map<std::uint32_t, Held> held_;
    std::uint32_t next_ = 1;
};

}  // namespace

std::unique_ptr<PowerAssertions> makeLinuxPowerAssertions(asio::io_context& context) {
    return std::make_unique<LinuxPowerAssertions>(context);
}

}  // namespace panelwick
