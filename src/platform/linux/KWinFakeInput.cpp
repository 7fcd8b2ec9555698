/*
 * Types key combinations through KWin's fake input protocol, described by hand in tables for
 * libwayland. The constructor connects, asks for the registry and a sync, and returns without
 * waiting; the loop then takes in the replies through arm() and read(). Globals arrive before the
 * sync's answer, so onGreeted() can tell whether KWin offered the interface, and either
 * authenticates or records why not. press() sends keys only after that, and all methods and
 * handlers share one display without a lock, so they belong on the loop's thread.
 */
#include "platform/linux/KWinFakeInput.hpp"

#include <asio.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <wayland-client.h>

namespace panelwick {

namespace {

// org_kde_kwin_fake_input as its protocol description lists the requests; it sends no
// events. Version 4 brought keyboard_key, which takes evdev codes.
constexpr std::uint32_t keyboardVersion = 4;
// A request's number is its place in the table below, counted from 0: keyboard_key is the eleventh
// entry, so 10. Entries that are not sent must stay, or the numbers shift.
constexpr std::uint32_t authenticateRequest = 0, keyboardKeyRequest = 10;
// wl_message wants a mutable array; none of these arguments is an object.
const wl_interface* noTypes[3] = {nullptr, nullptr, nullptr};
// In a signature each letter is an argument (s string, u unsigned, f fixed-point) and a leading
// digit is the version that brought the request: "4uu" takes two unsigned values since version 4.
const wl_message fakeInputRequests[] = {
    {"authenticate", "ss", noTypes},
    {"pointer_motion", "ff", noTypes},
    {"button", "uu", noTypes},
    {"axis", "uf", noTypes},
    {"touch_down", "2uff", noTypes},
    {"touch_motion", "2uff", noTypes},
    {"touch_up", "2u", noTypes},
    {"touch_cancel", "2", noTypes},
    {"touch_frame", "2", noTypes},
    {"pointer_motion_absolute", "3ff", noTypes},
    {"keyboard_key", "4uu", noTypes},
};
// The 11 is the number of requests in the table and has to change with it.
const wl_interface fakeInputInterface = {
    "org_kde_kwin_fake_input", static_cast<int>(keyboardVersion), 11, fakeInputRequests, 0, nullptr,
};

// Its own connection, answered on the loop rather than within a bounded wait: before KWin
// greets a client it reads the client's whole executable to find its desktop entry, which
// takes over a second for a large binary.
class WaylandFakeInput final : public KWinFakeInput {
public:
    explicit WaylandFakeInput(asio::io_context& context) : alive_(std::make_shared<int>(0)) {
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            problem_ = "no Wayland display to send keys on";
            return;
        }
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener registryListener{.global = &WaylandFakeInput::onGlobal,
                                                           .global_remove = &WaylandFakeInput::onGlobalRemove};
        wl_registry_add_listener(registry_, &registryListener, this);
        // The display answers requests in order, so this callback fires after the globals that
        // exist now have been announced.
        greeting_ = wl_display_sync(display_);
        static const wl_callback_listener doneListener{.done = &WaylandFakeInput::onGreeted};
        wl_callback_add_listener(greeting_, &doneListener, this);
        const int copy = ::fcntl(wl_display_get_fd(display_), F_DUPFD_CLOEXEC, 3);
        // The requests so far only sit in libwayland's buffer; unless they are flushed, KWin has
        // nothing to answer and the loop waits in vain.
        if (copy < 0 || wl_display_flush(display_) < 0) {
            if (copy >= 0) ::close(copy);
            problem_ = "the Wayland display went away";
            return;
        }
        descriptor_.emplace(context, copy);
        problem_ = "KWin has not answered yet";
        arm();
    }

    // The descriptor is a duplicate and is closed on its own. The proxies belong to the display,
    // so disconnecting comes last.
    ~WaylandFakeInput() override {
        if (descriptor_) {
            std::error_code ignored;
            descriptor_->close(ignored);
        }
        if (greeting_) wl_callback_destroy(greeting_);
        if (input_) wl_proxy_destroy(input_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    bool ready() const override { return input_ && authenticated_ && alive(); }
    // Once this turns false without ready() turning true, waiting longer will not help and
    // problem() holds the reason.
    bool pending() const override { return greeting_ != nullptr && alive(); }
    std::string problem() const override { return problem_; }

    bool press(const std::vector<std::uint32_t>& modifiers, std::uint32_t key) override {
        if (!ready()) return false;
        // State 1 is down and 0 is up. Modifiers are released in reverse: Ctrl and Shift with a
        // key give Ctrl, Shift, key down, then key, Shift, Ctrl up.
        for (auto code : modifiers) send(code, 1);
        send(key, 1);
        send(key, 0);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) send(*it, 0);
        // True means the requests were written out; KWin sends no answer that would confirm the
        // keys.
        return wl_display_flush(display_) >= 0 && alive();
    }

private:
    bool alive() const { return display_ && wl_display_get_error(display_) == 0; }

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
        auto* self = static_cast<WaylandFakeInput*>(data);
        // Called for each global. The first match is kept, and one older than version 4 is passed
        // over because it lacks keyboard_key.
        if (self->input_ || !interface || std::strcmp(interface, fakeInputInterface.name) != 0 ||
            version < keyboardVersion)
            return;
        // Bound at version 4 even if KWin offers a later one, since the table describes nothing
        // newer.
        self->input_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &fakeInputInterface, keyboardVersion));
        self->inputName_ = name;
    }

    static void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto* self = static_cast<WaylandFakeInput*>(data);
        // A removal gives only the global's number, which is why it was kept at binding.
        if (self->input_ && name == self->inputName_) {
            wl_proxy_destroy(self->input_);
            self->input_ = nullptr;
            self->authenticated_ = false;
            self->problem_ = "KWin took its fake input back";
        }
    }

    static void onGreeted(void* data, wl_callback* callback, std::uint32_t) {
        auto* self = static_cast<WaylandFakeInput*>(data);
        wl_callback_destroy(callback);
        // Ends pending(), and keeps the destructor from destroying the callback a second time.
        self->greeting_ = nullptr;
        if (!self->input_) {
            self->problem_ = "KWin grants its fake input only to the installed Quillaby, whose desktop entry asks for it";
            return;
        }
        // This is only queued here; read(), whose dispatch led to this handler, flushes it. As no
        // reply exists, authenticated_ means asked, not confirmed.
        wl_proxy_marshal_flags(self->input_, authenticateRequest, nullptr, wl_proxy_get_version(self->input_), 0,
                               "Quillaby", "Types the shortcuts a dashboard asks for");
        self->authenticated_ = true;
        self->problem_.clear();
    }

    void send(std::uint32_t code, std::uint32_t state) {
        wl_proxy_marshal_flags(input_, keyboardKeyRequest, nullptr, wl_proxy_get_version(input_), 0, code, state);
    }

    void arm() {
        if (!descriptor_) return;
        // A wait fires once, so read() arms the next one. The token is checked before `this` is
        // touched, because the handler may still run after the object is gone.
        descriptor_->async_wait(asio::posix::stream_descriptor::wait_read,
                                [weak = std::weak_ptr<int>(alive_), this](const std::error_code& error) {
                                    if (error || weak.expired()) return;
                                    read();
                                });
    }

    // The loop saw the descriptor readable, so this read does not block.
    void read() {
        // Preparing fails while events are still queued, so those are dispatched first. Once it
        // succeeds, wl_display_read_events must follow.
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) return gone();
        if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) return gone();
        // EAGAIN means the socket is full for now; the rest stays buffered for a later flush.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) return gone();
        arm();
    }

    // Without a descriptor arm() does nothing, so reading ends for good. The display is left to
    // the destructor, as proxies still belong to it.
    void gone() {
        problem_ = "the Wayland display went away";
        if (descriptor_) {
            std::error_code ignored;
            descriptor_->close(ignored);
            descriptor_.reset();
        }
    }

    // Its value means nothing: the handler in arm() holds it weakly to learn whether this object
    // still exists.
    std::shared_ptr<int> alive_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_callback* greeting_ = nullptr;
    wl_proxy* input_ = nullptr;
    std::uint32_t inputName_ = 0;
    bool authenticated_ = false;
    std::optional<asio::posix::stream_descriptor> descriptor_;
    std::string problem_;
};

}  // namespace

std::unique_ptr<KWinFakeInput> KWinFakeInput::connect(asio::io_context& context) {
    return std::make_unique<WaylandFakeInput>(context);
}

}  // namespace panelwick
